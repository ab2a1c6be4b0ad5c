// Standard input and output on Windows while the user's own screen is shown:
// console text held back and written in one go (as UTF-16 to a console, as
// UTF-8 elsewhere), reports on standard error, lines of standard input.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/dos/host.h"

namespace kelvane {

// Whether `h` is a console (not a file or a pipe).
bool IsConsole(HANDLE h);
// Writes all of `utf8` to `h`: false on a failed write.
bool WriteAll(HANDLE h, std::string_view utf8);

class WindowsStdio {
 public:
  // Console text (code page 437), held back up to a limit.
  void Write(std::string_view text);
  // Text already in UTF-8, held back with the rest.
  void WriteAsIs(std::string_view utf8);
  // Writes the held-back text out; a failure is kept in out_failed.
  void Flush();
  // One line on standard error, after the text held back.
  void WriteError(std::string_view text);
  // The HostConsole call of the same name.
  LineEvent ReadLine();

  bool out_failed = false;  // console text was lost: reported at the end

 private:
  std::string out_;
  std::string input_;
  bool input_ended_ = false;
};

}  // namespace kelvane
