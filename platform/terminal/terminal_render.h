// The 80 x 25 text screen as terminal bytes: attribute bytes as SGR
// sequences, whole and changed-cells drawing, and the cursor.
// Pure: no terminal is touched here, so every byte can be tested.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/host.h"
#include "platform/terminal/colour_mode.h"

namespace kelvane {

// The terminal's control sequences, each written here once: the renderer's,
// and those the terminal is taken over and handed back with.
namespace vt {
inline constexpr std::string_view kCsi = "\x1b[";  // the start of one with numbers
// Entered from the user's screen: the user's cursor saved, the alternate
// screen cleared. Left: the user's screen and cursor back. A terminal
// without an alternate screen does neither, and keeps what was drawn.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
// On the alternate screen whatever a program did meanwhile (left it, or
// not): nothing is cleared, no cursor saved, so that a program's last lines
// still show there.
inline constexpr std::string_view kShowAlternateScreen = "\x1b[?1047h";
inline constexpr std::string_view kDefaultPen = "\x1b[0m";  // colours and attributes off
// The cursor's shape as xterm and those following it set it (ESC [ n SP q).
inline constexpr std::string_view kDefaultCursorShape = "\x1b[0 q";  // the terminal's own
inline constexpr std::string_view kUnderlineCursor = "\x1b[4 q";
inline constexpr std::string_view kBlockCursor = "\x1b[2 q";
// The Linux console's own (ESC [ ? n c): its parser ends the one above at
// the blank and prints the "q".
inline constexpr std::string_view kLinuxDefaultCursorShape = "\x1b[?0c";
inline constexpr std::string_view kLinuxUnderlineCursor = "\x1b[?2c";
inline constexpr std::string_view kLinuxBlockCursor = "\x1b[?6c";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kCursorHome = "\x1b[H";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
// What a program may leave set, put back as the terminal's own, nothing
// drawn or moved, after kDefaultPen: the character set (G0 as ASCII,
// shifted in); cursor keys and keypad in their normal modes; bracketed
// paste, mouse and focus reports off; auto-wrap on, insert mode off; the
// whole screen as the scroll region (setting it homes the cursor, so the
// cursor is saved and restored around it).
inline constexpr std::string_view kResetModes =
    "\x1b(B\x0f"
    "\x1b[?1l\x1b>"
    "\x1b[?2004l"
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
    "\x1b[?1004l"
    "\x1b[?7h\x1b[4l"
    "\x1b"
    "7\x1b[r\x1b"
    "8";
}  // namespace vt

// How the terminal is told the cursor's shape.
enum class CursorShapes {
  kXterm,         // ESC [ n SP q
  kLinuxConsole,  // ESC [ ? n c
  kNone,          // not at all: the vt100 class, whose parsers would show part of a sequence as text
};

// The cursor-shape kind of the terminal named `term` (TERM's value).
CursorShapes CursorShapesFor(std::string_view term);

enum class CursorShape { kDefault, kUnderline, kBlock };

// The sequence that gives the cursor `shape` on a terminal of `kind`; empty
// when it has none.
std::string_view CursorShapeSequence(CursorShapes kind, CursorShape shape);

// How one attribute byte looks on the terminal. Colours are CGA indexes 0-15,
// -1 for the terminal's own default.
struct CellStyle {
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};

// The style of `attribute`. In colour, bits 0-3 are the foreground and bits
// 4-6 the background; bit 7 blinks while `blink` is on, else it selects a
// bright background. In monochrome, as the monochrome adapter shows it.
// `*blank` is set when the character cannot be seen (monochrome 00h, 08h,
// 80h, 88h), so that it is drawn as a blank.
CellStyle StyleForAttribute(uint8_t attribute, ColorMode mode, bool blink, bool* blank);

// Appends the SGR sequence that changes the terminal from style `from` to
// `to`, naming only what differs; nothing when they are the same.
void AppendStyleChange(const CellStyle& from, const CellStyle& to, ColorMode mode, std::string* out);

// The cursor is an underline when it covers at most the three bottom scan
// lines (the normal shape, lines 6-7 or 11-12), else a block.
bool IsUnderlineCursor(const CursorState& cursor);

// Draws the screen on a terminal of `rows` x `columns`, remembering what the
// terminal shows so that later frames send only the changed cells.
//
// The 80 x 25 screen stands at the top left. With fewer than 25 rows the top
// lines are cut, so the bottom lines stay in view; with fewer than 80 columns
// the right columns are cut; a larger terminal has the rest cleared on every
// whole redraw.
class ScreenRenderer {
 public:
  ScreenRenderer(ColorMode mode, CursorShapes shapes, bool blink, int rows, int columns);

  // Each of these makes the next Render a whole redraw when it changes
  // anything.
  void SetBlink(bool blink);
  void SetSize(int rows, int columns);
  // What the terminal shows is no longer known (another program wrote to it,
  // it was reset): the next Render is a whole redraw.
  void Invalidate();
  bool whole_redraw_due() const { return !drawn_; }
  // The screen's lines cut at the top on a shorter terminal, and the columns
  // that fit on a narrower one.
  int top_cut() const { return rows_ < kScreenLines ? kScreenLines - rows_ : 0; }
  int visible_columns() const { return columns_ < kScreenColumns ? columns_ : kScreenColumns; }

  CursorShapes cursor_shapes() const { return shapes_; }

  // Appends the bytes that bring the terminal from the last frame to this
  // one: every cell when a whole redraw is due, else only the cells that
  // changed; then the cursor. `cells` holds 2000 cells.
  void Render(const PCSCREEN* cells, const CursorState& cursor, std::string* out);

 private:
  void DrawCell(const PCSCREEN& cell, std::string* out);
  void MoveTo(int row, int column, std::string* out);
  void PlaceCursor(const CursorState& cursor, std::string* out);

  ColorMode mode_;
  CursorShapes shapes_;
  bool blink_;
  int rows_ = 0, columns_ = 0;

  bool drawn_ = false;
  PCSCREEN shown_[kScreenCells];
  // The terminal's state after the bytes given out so far. The position is
  // 1-based on the terminal; row 0 means not known (as after writing in the
  // last column, where the next character may wrap).
  CellStyle pen_;
  int row_ = 0, column_ = 0;
  int cursor_shown_ = -1;             // -1 not known, 0 hidden, 1 shown
  std::optional<CursorShape> shape_;  // nothing when not known
};

}  // namespace kelvane
