/*
 * Starts a program with CreateProcessW, blocks until it ends and maps a failed start to a DOS
 * error. What is changed for the child is undone whether or not it started: the console is
 * suspended and resumed, or interrupts are ignored and then heeded again, and the inheritable
 * handle copies are closed. `screen` is fixed once near the top so that both halves take the same
 * branch.
 */
#include "platform/windows/windows_spawn.h"

#include <windows.h>

#include <string>

#include "platform/windows/windows_console.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_stdio.h"

namespace kelvane {

int RunAndWait(std::string_view path, std::string_view params, WindowsConsole* console, EndEvent* end,
               ChildExit* exit) {
  std::wstring program = WideName(path);
  // The command line as a C runtime splits it: the program quoted, the
  // parameter text as it stands.
  std::wstring command = L"\"" + program + L"\"";
  if (!params.empty()) command += L" " + WideName(params);

  const bool screen = console != nullptr && console->is_open();
  HANDLE std_handles[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  if (screen) {
    void* given[3] = {std_handles[0], std_handles[1], std_handles[2]};
    // The child writes where the screen is shown, unless the output was
    // redirected away from the console.
    console->SuspendForChild(given);
    // Begins at 1: standard input is passed on as it was, whatever given[0] holds.
    for (int i = 1; i < 3; ++i)
      if (IsConsole(std_handles[i])) std_handles[i] = static_cast<HANDLE>(given[i]);
  } else {
    WindowsConsole::IgnoreInterruptsForChild(true);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // Standard handles handed over must be inheritable.
  HANDLE inherited[3] = {nullptr, nullptr, nullptr};
  HANDLE self = GetCurrentProcess();
  for (int i = 0; i < 3; ++i) {
    // A handle that is absent or invalid leaves its slot null, and the closing loop skips it.
    if (std_handles[i] != nullptr && std_handles[i] != INVALID_HANDLE_VALUE)
      DuplicateHandle(self, std_handles[i], self, &inherited[i], 0, TRUE, DUPLICATE_SAME_ACCESS);
  }
  si.hStdInput = inherited[0];
  si.hStdOutput = inherited[1];
  si.hStdError = inherited[2];
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                                &pi);
  // Read at once, since the calls below may overwrite the thread's last error.
  DWORD error = started ? 0 : GetLastError();
  if (started) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    // The child's exit code goes only here; the return value is 0 for any program that started. A
    // code that cannot be read counts as 0.
    if (exit != nullptr) *exit = ChildExit{GetExitCodeProcess(pi.hProcess, &code) ? code : 0, 0};
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  for (HANDLE h : inherited)
    if (h != nullptr) CloseHandle(h);
  if (screen) {
    EndEvent came = console->ResumeAfterChild();
    if (end != nullptr) *end = came;
  } else {
    WindowsConsole::IgnoreInterruptsForChild(false);
  }
  return started ? 0 : ExecErrorOfWindows(error);
}

}  // namespace kelvane
