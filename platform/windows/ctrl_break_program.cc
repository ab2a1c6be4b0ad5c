// For the console runs under wine: runs the program named by its arguments
// in this console and, once a file `go` appears in the current directory,
// sends the console a Ctrl-Break, which no terminal key gives. Ends with the
// program's exit code (254 when it could not be started, 253 when no `go`
// came within a minute).
#include <windows.h>

#include <string>

namespace {

// Ctrl-Break (and Ctrl-C) are the program's: this one waits on.
BOOL WINAPI Ignore(DWORD) { return TRUE; }

}  // namespace

int main() {
  // The command line after this program's own (quoted or not) name.
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line > L' ') ++line;
  }
  while (*line == L' ') ++line;
  std::wstring command(line);
  SetConsoleCtrlHandler(Ignore, TRUE);

  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child))
    return 254;
  CloseHandle(child.hThread);
  bool sent = false;
  for (int waited = 0; !sent && waited < 60000; waited += 50) {
    if (WaitForSingleObject(child.hProcess, 50) == WAIT_OBJECT_0) break;
    if (GetFileAttributesW(L"go") != INVALID_FILE_ATTRIBUTES) {
      // Group 0: every process of this console, as the key would reach them.
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
      sent = true;
    }
  }
  if (!sent && WaitForSingleObject(child.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 253);
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}
