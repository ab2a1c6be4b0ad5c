// The terminal while the full screen is shown: keys, screen and signals.
// Raw keys, the alternate screen, rendering of the 2000 cells, and the signals
// that end or suspend the program there. Used by UnixHost only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/device_screen.h"
#include "platform/terminal/terminal_render.h"

namespace kelvane {

// At most one UnixTerminal is open at a time: the signal handlers act on the
// open one.
class UnixTerminal : public ScreenDevice {
 public:
  UnixTerminal();
  ~UnixTerminal() override;  // closes the terminal if it is open

  // Opens the controlling terminal (/dev/tty, so redirected standard streams
  // do not matter), puts it in raw mode, enters the alternate screen and
  // installs the signal handlers. False when there is no terminal (nothing
  // is changed then).
  bool Open() override;
  bool is_open() const override;
  // Shows the cells and cursor: the whole screen in one write the first time
  // (and after a resize, a resume or a child program), later only the cells
  // that changed, again in one write.
  void Show(const PCSCREEN* cells, const CursorState& cursor) override;
  // Leaves the alternate screen and puts every mode back as it was found;
  // keys typed meanwhile are dropped. Safe to call when not open.
  void Close() override;
  // Waits for one key; only while open. Ctrl-C, a hang-up, the terminal
  // going away or a termination signal come back as the end event instead;
  // Ctrl-Z suspends with the terminal restored and redraws on resume; a
  // resize redraws.
  KeyEvent ReadKey() override;
  void Bell() override;
  // A real wait in which signals are handled as in ReadKey (cut short by an
  // end, which it returns); keys typed meanwhile stay for the next ReadKey.
  EndEvent Delay(uint16_t milliseconds) override;
  void SetBlink(bool blink) override;
  // After a child program: text under its last line, the cursor shown.
  void WriteText(std::string_view cp437_text) override;
  // Drops the keys typed so far, in the terminal's queue and read already.
  void DropTypedKeys() override;
  // The text of this program's own on the user's screen (UTF-8, "\n" line
  // ends), written afresh where leaving the full screen does not bring the
  // user's screen back (see HandBackTerminal).
  void SetUserText(std::string_view utf8);
  // Around a child program: the terminal in its ordinary mode with the
  // cursor visible (still on the alternate screen), then back to raw mode
  // with a full redraw due. In between, Ctrl-C and Ctrl-\ are the child's
  // alone (the caller ignores them here); an ending signal that came
  // meanwhile is what ResumeAfterChild returns.
  void SuspendForChild();
  // Waits, between the two calls above, until the child process `pid` has
  // ended. When the child stops (Ctrl-Z, or a stop signal of its own), this
  // process stops with it, the user's screen and modes back, so that the
  // shell gets the terminal; when continued, it continues the child too and
  // gives it back its modes and the alternate screen. The first ending
  // signal (any that sets the end flag: a hang-up, a termination signal ...)
  // is passed on to the child, so that the run ends as asked once the child
  // has gone; nothing is recorded then. Returns the child's wait status
  // (0 when it was not ours to wait for).
  int WaitForChild(int pid);
  EndEvent ResumeAfterChild();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvane
