#include "platform/windows/console_frame.h"

#include <gtest/gtest.h>

#include <array>

namespace kelvane {
namespace {

using Screen = std::array<PCSCREEN, kScreenCells>;

PCSCREEN& Cell(Screen& s, int line, int column) { return s[(line - 1) * kScreenColumns + column - 1]; }

TEST(ConsoleFrame, ScreenStandsAtTheTopLeftAndLosesItsTopLinesWhenShort) {
  ConsoleLayout large{100, 30};
  EXPECT_EQ(large.CellAt(0, 0), 0);
  EXPECT_EQ(large.CellAt(79, 24), kScreenCells - 1);
  EXPECT_EQ(large.CellAt(80, 0), -1);
  EXPECT_EQ(large.CellAt(0, 25), -1);
  ConsoleLayout short_narrow{60, 20};
  EXPECT_EQ(short_narrow.cut(), 5);
  EXPECT_EQ(short_narrow.CellAt(0, 0), 5 * kScreenColumns);    // line 6 on top
  EXPECT_EQ(short_narrow.CellAt(0, 19), 24 * kScreenColumns);  // the help line stays
  EXPECT_EQ(short_narrow.CellAt(60, 0), -1);                   // right columns cut
}

TEST(ConsoleFrame, OnlyTheChangedRectangleIsRewritten) {
  Screen before{}, now{};
  ConsoleLayout exact{80, 25};
  ConsoleRegion full = ChangedRegion(exact, before.data(), now.data(), true);
  EXPECT_EQ(full.left, 0);
  EXPECT_EQ(full.top, 0);
  EXPECT_EQ(full.right, 79);
  EXPECT_EQ(full.bottom, 24);
  EXPECT_EQ(ChangedRegion(ConsoleLayout{120, 40}, before.data(), now.data(), true).bottom, 39);

  EXPECT_TRUE(ChangedRegion(exact, before.data(), now.data(), false).empty());
  Cell(now, 21, 5).CHARACTER = 'x';
  Cell(now, 22, 70).ATTRIBUTE = 0x1F;  // an attribute alone counts
  ConsoleRegion r = ChangedRegion(exact, before.data(), now.data(), false);
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.right, 69);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.bottom, 21);

  // On a short console the same cells sit higher; a change in a cut line
  // rewrites nothing.
  ConsoleRegion cut = ChangedRegion(ConsoleLayout{80, 22}, before.data(), now.data(), false);
  EXPECT_EQ(cut.top, 17);
  EXPECT_EQ(cut.bottom, 18);
  Screen top_only{};
  Cell(top_only, 1, 1).CHARACTER = 'x';
  EXPECT_TRUE(ChangedRegion(ConsoleLayout{80, 22}, before.data(), top_only.data(), false).empty());
  EXPECT_FALSE(ChangedRegion(exact, before.data(), top_only.data(), false).empty());
}

TEST(ConsoleFrame, CursorHeightAndAttributes) {
  EXPECT_EQ(CursorHeight(6, 7), 25u);   // the normal underline
  EXPECT_EQ(CursorHeight(0, 7), 100u);  // a block
  EXPECT_EQ(CursorHeight(7, 7), 12u);
  EXPECT_EQ(CursorHeight(4, 7), 50u);
  EXPECT_EQ(CursorHeight(0x0B, 0x0C), 12u);  // monochrome scan lines, clamped to the cell
  EXPECT_EQ(CursorHeight(7, 6), 100u);
  EXPECT_EQ(CursorHeight(0x26, 7), 25u);  // the hide bit does not change the height
  EXPECT_EQ(ConsoleAttribute(0x9F, true), 0x1F);
  EXPECT_EQ(ConsoleAttribute(0x9F, false), 0x9F);  // a bright background
  EXPECT_EQ(ConsoleAttribute(0x70, true), 0x70);
}

}  // namespace
}  // namespace kelvane
