// Where the 80 x 25 cells land in a console window of any size, and which
// part of the window a frame must rewrite. Pure, so that it can be tested on
// any system.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace kelvane {

// The screen in a window of `columns` x `lines`: at the top left; on a
// shorter window the top lines are cut (the prompt and help line stay in
// view), on a narrower one the right columns.
struct ConsoleLayout {
  int columns = kScreenColumns, lines = kScreenLines;  // the window
  int shown_columns() const { return columns < kScreenColumns ? columns : kScreenColumns; }
  int shown_lines() const { return lines < kScreenLines ? lines : kScreenLines; }
  int cut() const { return kScreenLines - shown_lines(); }
  // The cell shown at window position (x, y), counted from 0; -1 for a
  // position outside the screen (shown blank).
  int CellAt(int x, int y) const;
};

// A rectangle of window positions, both ends included; empty when bottom <
// top.
struct ConsoleRegion {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return bottom < top || right < left; }
};

// What a frame rewrites: the whole window when `full`, else the smallest
// rectangle around the shown cells that differ from `before`.
ConsoleRegion ChangedRegion(const ConsoleLayout& layout, const PCSCREEN* before, const PCSCREEN* now, bool full);

// The console's cursor height (percent of the cell, 1 to 100) for the BIOS
// cursor's scan lines in an 8-line character cell.
uint32_t CursorHeight(uint8_t top, uint8_t bottom);

// The console attribute for a cell's attribute: the same bits, except that
// with blinking on bit 7 is the blink, which a console cannot show, so the
// plain background stays.
uint16_t ConsoleAttribute(uint8_t attribute, bool blink);

}  // namespace kelvane
