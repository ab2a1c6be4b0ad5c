// For the console runs under wine (platform/windows/wine_scenarios.py): a
// Windows program that stands for the Unix script NAME.sh beside it (NAME
// being its own file name), as the backup program of a scenario. wine starts
// a Unix program that a Windows one asks for, but does not wait for it (the
// process it gives back ends at once); so this program has it started by the
// shell script `run-unix` beside it, which leaves the script's exit code in
// a file NAME.doneN (N this run's process id) when the script ends, and
// waits for that. Ends with the
// script's exit code (255 when it could not be started).
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/windows/command_line.h"

namespace {

// The Unix name of an existing file, in the case the file system holds
// (the name this program was started by may be in any case): wine's own
// translation.
std::wstring UnixName(const std::wstring& windows) {
  using Translate = char*(CDECL*)(const wchar_t*);
  auto translate = reinterpret_cast<Translate>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* unix = translate != nullptr ? translate(windows.c_str()) : nullptr;
  if (unix == nullptr) return L"";
  std::wstring name;
  for (const char* c = unix; *c != '\0'; ++c) name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  HeapFree(GetProcessHeap(), 0, unix);
  return name;
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (n == 0) return 255;
  const std::wstring own(self, n);
  const std::wstring dir = own.substr(0, own.find_last_of(L'\\') + 1);
  // One of its own for each run: several reminders may run it at once.
  const std::wstring run_mark = L".done" + std::to_wstring(GetCurrentProcessId());
  const std::wstring done = own + run_mark;
  DeleteFileW(done.c_str());

  std::wstring runner = dir + L"run-unix";
  const std::wstring unix_own = UnixName(own);
  if (unix_own.empty()) return 255;
  const std::wstring_view line(GetCommandLineW());
  const std::u16string whole(line.begin(), line.end());
  const std::u16string_view parameters = kelvane::ParameterText(whole);
  std::wstring command = L"run-unix \"" + unix_own + L".sh\" \"" + unix_own + run_mark + L"\"" +
                         std::wstring(parameters.begin(), parameters.end());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(runner.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &started))
    return 255;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);

  while (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
  HANDLE f = CreateFileW(done.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  char text[16] = {};
  DWORD got = 0;
  if (f != INVALID_HANDLE_VALUE) {
    ReadFile(f, text, sizeof text - 1, &got, nullptr);
    CloseHandle(f);
  }
  DeleteFileW(done.c_str());
  return atoi(text);
}
