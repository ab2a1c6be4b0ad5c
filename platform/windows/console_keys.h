// Windows console key events as the PC BIOS reports them: the same scan code
// and character pairs that the terminal key decoder gives on Unix. Pure, so
// that the table can be tested on any system.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/host.h"

namespace kelvane {

// The fields of a console KEY_EVENT_RECORD that the mapping looks at.
struct ConsoleKeyEvent {
  bool key_down = true;
  uint16_t virtual_key = 0;    // wVirtualKeyCode
  char16_t unicode = 0;        // uChar.UnicodeChar
  uint32_t control_state = 0;  // dwControlKeyState
};

// Values of the console's virtual-key codes and control-key state bits.
namespace console_key {
constexpr uint16_t kBack = 0x08, kTab = 0x09, kClear = 0x0C, kReturn = 0x0D;
constexpr uint16_t kMenu = 0x12, kEscape = 0x1B;
constexpr uint16_t kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
constexpr uint16_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
constexpr uint16_t kInsert = 0x2D, kDelete = 0x2E, kF1 = 0x70, kF12 = 0x7B;
constexpr uint32_t kRightAlt = 0x01, kLeftAlt = 0x02, kRightCtrl = 0x04, kLeftCtrl = 0x08;
constexpr uint32_t kShift = 0x10;
}  // namespace console_key

// The keystroke of one console key event, or nothing for an event that is no
// keystroke: a key release, a modifier or lock key pressed alone, a character
// outside code page 437. Esc, Enter, Backspace, Tab and the cursor, editing
// and function keys are known by their virtual key (not by character or scan
// code, which differ between consoles); modifiers with them are ignored, as
// the terminal decoder ignores them. Alt with a character key gives the key's
// scan code and character 0; Ctrl with Alt and a character (AltGr) types the
// character. A character typed as Alt with keypad digits arrives with the Alt
// key's release and gives scan code 0.
std::optional<KeyStroke> MapConsoleKey(const ConsoleKeyEvent& event);

// Values of the console's control events (CTRL_C_EVENT ...).
namespace console_event {
constexpr uint32_t kCtrlC = 0, kCtrlBreak = 1, kClose = 2, kLogoff = 5, kShutdown = 6;
}  // namespace console_event

// The end a console control event asks for, as the Unix signal it stands
// for (the exit code is 128 + its number): Ctrl-C SIGINT 2, Ctrl-Break
// SIGBREAK 21, the console closing a hang-up (SIGHUP 1), a log-off or a
// shut-down SIGTERM 15.
EndEvent EndOfControlEvent(uint32_t event);

// The code page 437 character shown as `c`, 0 when there is none (0 itself
// and 255 are blanks and come back as 0).
uint8_t Cp437FromUnicode(char16_t c);

// The Unicode character shown for a code page 437 character.
char16_t UnicodeFromCp437(uint8_t c);

}  // namespace kelvane
