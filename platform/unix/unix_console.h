// The line-mode console of the Unix host: console text to standard output
// (code page 437 shown as UTF-8, held until the program waits or ends),
// report lines to standard error, lines of standard input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/console_fault.h"
#include "platform/host/host.h"

namespace kelvane {

// Writes all of `data` to `fd`; false with errno on a failure.
bool WriteAll(int fd, std::string_view data);
// WriteAll for a standard stream: a reader that has gone is a failed write
// (EPIPE), never the end of the process by SIGPIPE. `may_break`: the stream
// is a pipe or socket, whose reader can go (see UnixConsole::MayBreak).
bool WriteStream(int fd, std::string_view data, bool may_break);
// Puts /dev/null in place of a standard stream the parent closed.
void OccupyClosedStreams();

// The console part of the Unix host, each call as HostConsole has it.
struct UnixConsole : public HostConsole {
  int WriteConsole(std::string_view text) override { return Write(text, true); }
  int WriteHostText(std::string_view text) override;
  int FlushConsole() override;
  void WriteError(std::string_view text) override;
  LineEvent ReadLine() override;
  bool InputIsTerminal() override;

  // Adds console text (code page 437); with `may_flush`, writes it out once
  // much is held: 0, or the DOS error of that write as FlushConsole gives
  // it.
  int Write(std::string_view text, bool may_flush);
  // Writes the console text held so far; the DOS error when it could not
  // be written (once: the text is dropped either way).
  int Flush();
  // (FlushConsole: Flush, with a failed write's DOS error returned once: the
  // runtime ends the program there, before anything further is shown or
  // recorded. A failure that is not reported so goes into the end of the run.)
  // Whether standard stream `fd` is a pipe or socket, whose reader can go
  // away (asked once: only such a stream needs SIGPIPE held back).
  bool MayBreak(int fd);

  // What reached (or was sent to) standard output and standard error: how
  // many bytes, and whether the last of them ended a line.
  uint64_t sent = 0;
  bool line_ended = true;
  void NoteSent(std::string_view data);

  std::string out;  // console text not yet written, UTF-8
  // Console text written so far (the last 4 KB of it), for the terminal to
  // write afresh where the user's screen cannot be brought back (when
  // standard output is that terminal).
  std::string on_terminal;
  bool held_cr = false;    // a carriage return that may start a line end
  ConsoleFault out_fault;  // a failed write of console text
  std::string input;       // standard input read ahead of the lines taken
  bool input_ended = false;
  int may_break[3] = {-1, -1, -1};
};

}  // namespace kelvane
