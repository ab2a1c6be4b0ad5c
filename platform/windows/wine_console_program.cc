// A Windows backup program that leaves the console as a careless one does,
// for the console runs under wine: it says why it fails, then sets its own
// colours, hides the cursor, turns off the handling of control characters
// and line wrap, makes a screen buffer of its own the one shown, and ends
// with exit code 3, putting nothing back.
#include <windows.h>

int main() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  const char said[] = "Fatal: the backup medium is write-protected\r\n";
  WriteConsoleA(out, said, sizeof said - 1, &written, nullptr);
  SetConsoleTextAttribute(out, 0x4E);
  CONSOLE_CURSOR_INFO hidden{25, FALSE};
  SetConsoleCursorInfo(out, &hidden);
  SetConsoleMode(out, 0);  // a line break written after it shows as glyphs
  HANDLE own = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (own != INVALID_HANDLE_VALUE) {
    const char other[] = "A SCREEN OF ITS OWN\r\n";
    WriteConsoleA(own, other, sizeof other - 1, &written, nullptr);
    SetConsoleActiveScreenBuffer(own);
  }
  return 3;
}
