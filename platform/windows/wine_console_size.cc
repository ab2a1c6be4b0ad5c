// For the console runs under wine (platform/windows/wine_terminal_test.py):
// prints the size of the console's window as wine's console gives it to a
// program, COLUMNSxLINES, so that a run can wait until wine has taken a new
// terminal size before it starts the program under test. Asks the console
// itself (CONOUT$), so that its output may go to a file. Ends with 1 where
// there is no console.
#include <windows.h>

#include <cstdio>

int main() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return 1;
  std::printf("%dx%d\n", info.srWindow.Right - info.srWindow.Left + 1,
              info.srWindow.Bottom - info.srWindow.Top + 1);
  return 0;
}
