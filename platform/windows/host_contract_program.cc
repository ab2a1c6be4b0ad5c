// The program the contract suite runs on Windows: writes its parameter words,
// joined by blanks, into the file named in the file beside it (its own name
// with ".target" for ".exe"), and ends with the exit code on that file's
// second line. A real program, so that the run goes through CreateProcessW
// as the backup program's does.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows/command_line.h"

int main() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (n == 0 || n < 4) return 2;
  std::wstring target_file(self, n - 4);
  target_file += L".target";
  HANDLE f = CreateFileW(target_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  char name[MAX_PATH * 4];
  DWORD got = 0;
  if (!ReadFile(f, name, sizeof name - 1, &got, nullptr)) return 4;
  CloseHandle(f);
  name[got] = '\0';
  int code = 0;
  if (char* line_end = std::strchr(name, '\n'); line_end != nullptr) {
    *line_end = '\0';
    code = std::atoi(line_end + 1);
  }

  // The parameter text, its words joined by one blank.
  const std::wstring_view whole(GetCommandLineW());
  const std::u16string line16(whole.begin(), whole.end());
  const std::u16string parameters(kelvane::ParameterText(line16));
  const char16_t* line = parameters.c_str();
  std::string words;
  while (*line != u'\0') {
    while (*line != u'\0' && *line <= u' ') ++line;
    if (*line == u'\0') break;
    if (!words.empty()) words += ' ';
    while (*line > u' ') words += static_cast<char>(*line++);
  }
  HANDLE out = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 5;
  DWORD written = 0;
  BOOL ok = WriteFile(out, words.data(), static_cast<DWORD>(words.size()), &written, nullptr);
  CloseHandle(out);
  return ok ? code : 6;
}
