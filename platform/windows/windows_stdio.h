// Standard input and output on Windows while the user's own screen is shown:
// console text held back and written in one go (as UTF-16 to a console, as
// UTF-8 elsewhere), reports on standard error, lines of standard input.
#pragma once

#include <windows.h>
// The console part's own method of that name, not the Windows call.
#undef WriteConsole

#include <string>
#include <string_view>

#include "platform/host/console_fault.h"
#include "platform/host/host.h"

namespace kelvane {

// Whether `h` is a console (not a file or a pipe).
bool IsConsole(HANDLE h);
// Writes all of `utf8` to `h`: false on a failed write.
bool WriteAll(HANDLE h, std::string_view utf8);

// The console part of the Windows host, each call as HostConsole has it.
class WindowsStdio : public HostConsole {
 public:
  int WriteConsole(std::string_view text) override { return Write(text, true); }
  // Host text is UTF-8 here, as the console text becomes.
  int WriteHostText(std::string_view utf8) override;
  int FlushConsole() override;
  // One line on standard error, after the text held back.
  void WriteError(std::string_view text) override;
  LineEvent ReadLine() override;
  bool InputIsTerminal() override;

  // Console text (code page 437), held back; with `may_flush`, written out
  // once much is held: 0, or the DosError of that write as FlushConsole
  // gives it.
  int Write(std::string_view text, bool may_flush);
  // Writes the held-back text out (dropped from a failed write on).
  void Flush();
  // (FlushConsole: Flush, with a failed write's DosError returned once: the
  // runtime ends the program there. One not returned so ends the run, see
  // out_fault.)

  ConsoleFault out_fault;  // a failed write of console text

 private:
  std::string out_;
  std::string input_;
  bool input_ended_ = false;
};

}  // namespace kelvane
