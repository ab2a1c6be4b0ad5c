/*
 * Maps window positions to screen cells, finds the rectangle a frame must rewrite, and converts
 * cursor shapes and attributes to console values. ChangedRegion reaches the cells through CellAt,
 * so a change in a cut line or column does not count.
 */
#include "platform/windows/console_frame.h"

#include <algorithm>

namespace kelvane {

int ConsoleLayout::CellAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= shown_columns() || y >= shown_lines()) return -1;
  return (y + cut()) * kScreenColumns + x;
}

ConsoleRegion ChangedRegion(const ConsoleLayout& layout, const PCSCREEN* before, const PCSCREEN* now, bool full) {
  ConsoleRegion r;
  if (full) {
    r.right = layout.columns - 1;
    r.bottom = layout.lines - 1;
    return r;
  }
  // The region starts inverted, so the first differing cell sets all four edges; without one,
  // right and bottom stay -1 and it counts as empty.
  r.left = layout.columns;
  r.top = layout.lines;
  for (int y = 0; y < layout.shown_lines(); ++y) {
    for (int x = 0; x < layout.shown_columns(); ++x) {
      int i = layout.CellAt(x, y);
      if (now[i] == before[i]) continue;
      r.left = std::min(r.left, x);
      r.right = std::max(r.right, x);
      r.top = std::min(r.top, y);
      r.bottom = std::max(r.bottom, y);
    }
  }
  if (r.empty()) return ConsoleRegion{};
  return r;
}

uint32_t CursorHeight(uint8_t top, uint8_t bottom) {
  int t = std::min(top & 0x1F, 7), b = std::min(bottom & 0x1F, 7);
  if (b < t) return 100;  // the BIOS wraps such a cursor round: a block is nearest
  return static_cast<uint32_t>(std::max((b - t + 1) * 100 / 8, 1));
}

uint16_t ConsoleAttribute(uint8_t attribute, bool blink) {
  return static_cast<uint16_t>(blink ? attribute & 0x7F : attribute);
}

}  // namespace kelvane
