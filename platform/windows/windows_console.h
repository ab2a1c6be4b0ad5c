// The Windows console while the program shows its full screen: a screen
// buffer of its own, the key events, and the console's control events that
// end the program there. Used by WindowsHost only.
#pragma once

#include <memory>
#include <string_view>

#include "platform/host/device_screen.h"

namespace kelvane {

class WindowsConsole : public ScreenDevice {
 public:
  WindowsConsole();
  ~WindowsConsole() override;  // closes the screen if it is open

  // Switches to a screen buffer of its own, keys raw, the control handler
  // installed. False when there is no console (nothing is changed then).
  bool Open() override;
  bool is_open() const override;
  // The cells and cursor in one write of the console's cells: the whole
  // window the first time (and after a resize or a child program), later the
  // rectangle around the cells that changed.
  void Show(const PCSCREEN* cells, const CursorState& cursor) override;
  // Gives the user's screen buffer back, input modes as found, keys typed
  // meanwhile dropped. Safe when not open.
  void Close() override;
  // Waits for one key. Ctrl-C, Ctrl-Break, the console closing, a log-off or
  // a shut-down come back as the end event of the corresponding Unix signal
  // (2, 21, 1, 15: exit codes 130, 149, 129, 143); a resize redraws.
  KeyEvent ReadKey() override;
  void Bell() override;
  // A real wait, cut short by a control event as ReadKey is; returns it.
  EndEvent Delay(uint16_t milliseconds) override;
  void SetBlink(bool blink) override;
  // After a child program: text at the cursor it left, the cursor shown.
  void WriteText(std::string_view cp437_text) override;
  // Drops the key events waiting in the console's input.
  void DropTypedKeys() override;
  // Around a child program: the console's own input mode and a visible
  // cursor, the child writing into this screen buffer; Ctrl-C and Ctrl-Break
  // are the child's alone. Afterwards raw keys again and a full redraw due; a
  // close, log-off or shut-down that came meanwhile is returned.
  // `std_handles` gets the child's standard input, output and error.
  void SuspendForChild(void* std_handles[3]);
  EndEvent ResumeAfterChild();

  // Keeps Ctrl-C and Ctrl-Break for a child started without the full screen.
  static void IgnoreInterruptsForChild(bool ignore);
  // Reads what is typed at the console `input` in line mode: *got UTF-16
  // units, 0 when the input ended. Ctrl-C and Ctrl-Break cut the read short
  // and come back as their end event, as in ReadKey (Windows' own end would
  // give an exit code of its own and skip the exit procedures).
  static EndEvent ReadTypedLine(void* input, wchar_t* buffer, unsigned long size, unsigned long* got);
  // Waits (a second at most) until a control handler that has run has ended
  // its thread: the process ending while that thread ends has been seen to
  // make wine kill the process, which loses the exit code.
  static void AwaitControlHandler();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvane
