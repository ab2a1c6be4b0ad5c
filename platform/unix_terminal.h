// The controlling terminal while the program shows its full screen: raw keys,
// the alternate screen, rendering of the 2000 cells, and the signals that end
// or suspend the program there. Used by UnixHost only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace kelvane {

class UnixTerminal {
 public:
  UnixTerminal();
  ~UnixTerminal();

  // Opens the controlling terminal, puts it in raw mode, enters the
  // alternate screen and installs the signal handlers. False when there is no
  // terminal (nothing is changed then).
  bool Open();
  bool is_open() const;
  // Shows the cells and cursor: the whole screen in one write the first time
  // (and after a resize, a resume or a child program), later only the cells
  // that changed.
  void Show(const PCSCREEN* cells, const CursorState& cursor);
  // Leaves the alternate screen and puts every mode back as it was found;
  // keys typed meanwhile are dropped. Safe to call when not open.
  void Close();
  // Waits for one key. Ctrl-C, a hang-up or a termination signal end the
  // program through Halt(128 + signal); Ctrl-Z suspends with the terminal
  // restored and redraws on resume; a resize redraws.
  KeyStroke ReadKey();
  void Bell();
  // A wait in which signals are still handled as in ReadKey.
  void Delay(uint16_t milliseconds);
  void SetBlink(bool blink);
  // Around a child program: the terminal in its ordinary mode with the
  // cursor visible, then back to raw mode with a full redraw due.
  void SuspendForChild();
  void ResumeAfterChild();
};

}  // namespace kelvane
