/*
 * Runs the drawing routines inside a simulated machine and compares video memory, cell by cell,
 * with a screen built by hand. A test passes its drawing calls to RunDrawing, which runs them as a
 * program after the start-up; the cells stay behind, so the test builds a Canvas and asks Diff for
 * the differences. Diff reads the live video memory, so it has meaning only after the run and
 * while the host of that run still exists. Runs expected to leave the screen queue a key first and
 * then look for the report's text.
 */
#include "screen/screen2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"
#include "screen/screen1.h"

namespace kelvane {
namespace {

// RunBody takes no arguments and captures nothing, so the body to run reaches it through this
// variable, which RunDrawing replaces before each run.
std::function<void()> g_body;
void RunBody() { g_body(); }

// Runs `body` as a whole program after the screen units' start-up. The cells
// it draws stay in video memory after the run, since the user's screen is not
// restored.
int RunDrawing(MemoryHost& host, std::function<void()> body) {
  // The start-up calls are inside the stored body, so they run as part of the program, before the
  // drawing.
  g_body = [body = std::move(body)] {
    InitScreen1();
    InitScreen2();
    body();
  };
  return host.Run(RunBody);
}

int Index(int line, int col) { return (line - 1) * kScreenColumns + col - 1; }

// The screen a test expects, starting from the platform's blank screen.
class Canvas {
 public:
  Canvas() : cells_(kScreenCells, PCSCREEN{' ', 7}) {}
  Canvas& Set(int line, int col, uint8_t ch, uint8_t attrib) {
    // The vector's index is not range-checked, so callers must name a cell on the screen; unlike
    // the drawing routines, nothing here wraps or cuts a run.
    cells_[Index(line, col)] = PCSCREEN{ch, attrib};
    return *this;
  }
  // Columns `from` to `to` of `line`.
  Canvas& Row(int line, int from, int to, uint8_t ch, uint8_t attrib) {
    for (int col = from; col <= to; ++col) Set(line, col, ch, attrib);
    return *this;
  }
  // Takes column before line, like FILLBOX, whereas Set and Row take the line first. Corners must
  // be in order: reversed ones leave the loops empty and set nothing.
  Canvas& Box(int lox, int loy, int hix, int hiy, uint8_t ch, uint8_t attrib) {
    for (int line = loy; line <= hiy; ++line) Row(line, lox, hix, ch, attrib);
    return *this;
  }

  // The cells of video memory that differ from this screen, "" when none.
  std::string Diff() const {
    std::string out;
    int shown = 0;
    for (int i = 0; i < kScreenCells; ++i) {
      const PCSCREEN& got = VideoMemory()[i];
      const PCSCREEN& want = cells_[i];
      if (got == want) continue;
      // Twelve differences are listed; the thirteenth adds only the dots and ends the search,
      // which keeps a wholly wrong screen readable.
      if (++shown > 12) {
        out += "...";
        break;
      }
      char text[80];
      // Reverses Index, so index 489 prints as (7,10). The longest text has 31 characters and fits
      // the buffer.
      std::snprintf(text, sizeof text, "(%d,%d) got %d/%02X want %d/%02X\n", i / 80 + 1, i % 80 + 1, got.CHARACTER,
                    got.ATTRIBUTE, want.CHARACTER, want.ATTRIBUTE);
      out += text;
    }
    return out;
  }

 private:
  // One entry for each screen cell, line after line, in the order of video memory, so that Diff
  // can use one index for both.
  std::vector<PCSCREEN> cells_;
};

const KeyStroke kSpace{57, ' '};

// The second line of the off-screen report, as it stands on the screen the
// program had drawn.
bool ShowsOffScreen(const MemoryHost& host, int line, int col) {
  // With no frame recorded there is no last one to search, so this counts as not shown.
  if (host.frames.empty()) return false;
  const std::string wanted = "Position Line: " + std::to_string(line) + ", Col: " + std::to_string(col) +
                             " is off screen";
  return host.LastFrame().Text().find(wanted) != std::string::npos;
}

TEST(FillBox, CornersInEitherOrder) {
  struct Case {
    int16_t lox, loy, hix, hiy;
  };
  // The same rectangle from each of its four corners. FILLBOX orders columns and lines separately,
  // so a pair may be reversed in one direction only.
  const Case cases[] = {{3, 2, 6, 4}, {6, 4, 3, 2}, {6, 2, 3, 4}, {3, 4, 6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lox) + "," + std::to_string(c.loy));
    MemoryHost host;
    RunDrawing(host, [c] { FILLBOX(c.lox, c.loy, c.hix, c.hiy, 'x', 0x1E); });
    EXPECT_EQ(Canvas().Box(3, 2, 6, 4, 'x', 0x1E).Diff(), "");
  }
}

TEST(FillBox, WholeScreenFromEitherCorner) {
  for (bool reversed : {false, true}) {
    MemoryHost host;
    // The reversed call matches FILLBOX's whole-screen test only because the corners are put in
    // order before that comparison.
    RunDrawing(host, [reversed] {
      if (reversed) {
        FILLBOX(80, 25, 1, 1, 176, 0x08);
      } else {
        FILLBOX(1, 1, 80, 25, 176, 0x08);
      }
    });
    EXPECT_EQ(Canvas().Box(1, 1, 80, 25, 176, 0x08).Diff(), "") << reversed;
  }
}

TEST(FillBox, OneCell) {
  MemoryHost host;
  RunDrawing(host, [] { FILLBOX(10, 5, 10, 5, '*', 0x4F); });
  EXPECT_EQ(Canvas().Set(5, 10, '*', 0x4F).Diff(), "");
}

TEST(FillBox, RowPastColumn80GoesOnAtTheNextLine) {
  MemoryHost host;
  RunDrawing(host, [] { FILLBOX(79, 1, 82, 2, '#', 7); });
  EXPECT_EQ(
      Canvas().Row(1, 79, 80, '#', 7).Row(2, 1, 2, '#', 7).Row(2, 79, 80, '#', 7).Row(3, 1, 2, '#', 7).Diff(), "");
}

TEST(FillBox, RowPastTheLastCellIsCut) {
  MemoryHost host;
  RunDrawing(host, [] { FILLBOX(79, 25, 300, 25, '#', 0x1F); });
  EXPECT_EQ(Canvas().Row(25, 79, 80, '#', 0x1F).Diff(), "");
}

TEST(FillBox, OffScreenRowIsReportedAfterTheRowsAbove) {
  MemoryHost host;
  host.QueueKey(kSpace);
  EXPECT_EQ(RunDrawing(host, [] { FILLBOX(5, 20, 10, 26, 'x', 0x1E); }), 0);
  EXPECT_TRUE(ShowsOffScreen(host, 26, 5));
  // Lines 20 to 22 were filled before the report; its last line end
  // scrolled them up by one.
  const MemoryHost::Frame& shown = host.LastFrame();
  // Offset 3 is column 4, so the eight characters cover columns 4 to 11: the six filled cells with
  // an untouched blank on either side.
  for (int line = 19; line <= 21; ++line) EXPECT_EQ(shown.Line(line).substr(3, 8), " xxxxxx ") << line;
}

TEST(FillBox, OffScreenLeftColumnIsReported) {
  MemoryHost host;
  host.QueueKey(kSpace);
  // The very first line already fails, so nothing is drawn before the report; its text is looked
  // for in the console output instead of a frame.
  EXPECT_EQ(RunDrawing(host, [] { FILLBOX(0, 3, 10, 4, 'x', 0x1E); }), 0);
  EXPECT_NE(host.console.find("Position Line: 3, Col: 0 is off screen"), std::string::npos);
}

TEST(ClearScreen, AllCellsBlankInTheAttribute) {
  MemoryHost host;
  RunDrawing(host, [] {
    // Filling first makes every cell differ in both character and attribute, so a cell that
    // CLEARSCREEN missed would show up.
    FILLBOX(1, 1, 80, 25, 'x', 0x4E);
    CLEARSCREEN(0x17);
  });
  EXPECT_EQ(Canvas().Box(1, 1, 80, 25, ' ', 0x17).Diff(), "");
}

TEST(ClearBox, BlanksOnlyTheRectangle) {
  MemoryHost host;
  RunDrawing(host, [] {
    FILLBOX(1, 1, 80, 25, 'x', 0x4E);
    CLEARBOX(20, 10, 11, 8, 0x30);
  });
  EXPECT_EQ(Canvas().Box(1, 1, 80, 25, 'x', 0x4E).Box(11, 8, 20, 10, ' ', 0x30).Diff(), "");
}

TEST(Frame, SingleAroundTheWholeScreenLeavesTheInside) {
  MemoryHost host;
  RunDrawing(host, [] {
    FILLBOX(1, 1, 80, 25, '.', 0x02);
    FRAME(1, 1, 80, 25, 0x1F, 1);
  });
  Canvas want;
  want.Box(1, 1, 80, 25, '.', 0x02)
      .Row(1, 2, 79, 196, 0x1F)
      .Row(25, 2, 79, 196, 0x1F)
      .Set(1, 1, 218, 0x1F)
      .Set(1, 80, 191, 0x1F)
      .Set(25, 1, 192, 0x1F)
      .Set(25, 80, 217, 0x1F);
  for (int line = 2; line <= 24; ++line) want.Set(line, 1, 179, 0x1F).Set(line, 80, 179, 0x1F);
  EXPECT_EQ(want.Diff(), "");
}

TEST(Frame, LineStyles) {
  struct Case {
    int16_t size;
    uint8_t tl, tr, bl, br, horizontal, vertical;
  };
  // clang-format off
  const Case cases[] = {
      {1, 218, 191, 192, 217, 196, 179}, {2, 201, 187, 200, 188, 205, 186},
      {3, 213, 184, 212, 190, 205, 179}, {4, 214, 183, 211, 189, 196, 186},
      {0, 32, 32, 32, 32, 32, 32},       {5, 32, 32, 32, 32, 32, 32},
      {-1, 32, 32, 32, 32, 32, 32},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    MemoryHost host;
    // Capturing by reference works because RunDrawing runs the body before it returns, while the
    // case is still alive. The dotted background makes even a frame of blanks visible, and the
    // corners are given in reverse.
    RunDrawing(host, [&] {
      FILLBOX(1, 1, 80, 25, '.', 0x02);
      FRAME(20, 9, 10, 5, 0x4E, c.size);
    });
    Canvas want;
    want.Box(1, 1, 80, 25, '.', 0x02)
        .Set(5, 10, c.tl, 0x4E)
        .Set(5, 20, c.tr, 0x4E)
        .Set(9, 10, c.bl, 0x4E)
        .Set(9, 20, c.br, 0x4E)
        .Row(5, 11, 19, c.horizontal, 0x4E)
        .Row(9, 11, 19, c.horizontal, 0x4E);
    for (int line = 6; line <= 8; ++line) want.Set(line, 10, c.vertical, 0x4E).Set(line, 20, c.vertical, 0x4E);
    EXPECT_EQ(want.Diff(), "");
  }
}

TEST(DrawBox, BlankBoxWithItsFrame) {
  for (int16_t size : {2, 0}) {
    SCOPED_TRACE(size);
    MemoryHost host;
    RunDrawing(host, [size] {
      FILLBOX(1, 1, 80, 25, '.', 0x02);
      DRAWBOX(10, 5, 20, 9, 0x1F, size);
    });
    Canvas want;
    want.Box(1, 1, 80, 25, '.', 0x02).Box(10, 5, 20, 9, ' ', 0x1F);
    // With SIZE 0 the frame consists of blanks in the box's own attribute, so the plain cleared
    // box is already the expected result.
    if (size == 2) {
      want.Set(5, 10, 201, 0x1F).Set(5, 20, 187, 0x1F).Set(9, 10, 200, 0x1F).Set(9, 20, 188, 0x1F);
      want.Row(5, 11, 19, 205, 0x1F).Row(9, 11, 19, 205, 0x1F);
      for (int line = 6; line <= 8; ++line) want.Set(line, 10, 186, 0x1F).Set(line, 20, 186, 0x1F);
    }
    EXPECT_EQ(want.Diff(), "");
  }
}

TEST(Frame, TwoLinesHighHasNoSides) {
  MemoryHost host;
  // HIY - LOY is 1, below the 2 needed for side cells, so only the two lines with their corners
  // appear.
  RunDrawing(host, [] { FRAME(10, 24, 14, 25, 0x1F, 1); });
  EXPECT_EQ(Canvas()
                .Set(24, 10, 218, 0x1F)
                .Row(24, 11, 13, 196, 0x1F)
                .Set(24, 14, 191, 0x1F)
                .Set(25, 10, 192, 0x1F)
                .Row(25, 11, 13, 196, 0x1F)
                .Set(25, 14, 217, 0x1F)
                .Diff(),
            "");
}

TEST(Frame, TwoColumnsWideHasNoEdges) {
  MemoryHost host;
  RunDrawing(host, [] { FRAME(79, 2, 80, 5, 0x1F, 2); });
  Canvas want;
  want.Set(2, 79, 201, 0x1F).Set(2, 80, 187, 0x1F).Set(5, 79, 200, 0x1F).Set(5, 80, 188, 0x1F);
  for (int line = 3; line <= 4; ++line) want.Set(line, 79, 186, 0x1F).Set(line, 80, 186, 0x1F);
  EXPECT_EQ(want.Diff(), "");
}

TEST(Frame, OneLineHighTakesTheBottomCharacters) {
  MemoryHost host;
  // Top and bottom corners fall on the same cells. The bottom ones are written last, so 192 and
  // 217 replace 218 and 191.
  RunDrawing(host, [] { FRAME(1, 25, 5, 25, 0x1F, 1); });
  EXPECT_EQ(Canvas().Set(25, 1, 192, 0x1F).Row(25, 2, 4, 196, 0x1F).Set(25, 5, 217, 0x1F).Diff(), "");
}

TEST(Frame, OneColumnWideStaysInItsColumn) {
  MemoryHost host;
  EXPECT_EQ(RunDrawing(host, [] { FRAME(80, 3, 80, 6, 0x1F, 1); }), 0);
  EXPECT_EQ(host.console, "");
  Canvas want;
  // Right corners are written after left ones and so remain. The edge length is -1, which skips
  // the edges; starting one at column 81 would have produced a report, hence the check for an
  // empty console.
  want.Set(3, 80, 191, 0x1F).Set(6, 80, 217, 0x1F);
  for (int line = 4; line <= 5; ++line) want.Set(line, 80, 179, 0x1F);
  EXPECT_EQ(want.Diff(), "");
}

TEST(Frame, OffScreenCornerIsReported) {
  MemoryHost host;
  host.QueueKey(kSpace);
  EXPECT_EQ(RunDrawing(host, [] { FRAME(70, 20, 81, 23, 0x1F, 1); }), 0);
  EXPECT_TRUE(ShowsOffScreen(host, 20, 81));
}

// A frame for HLINE to cross on line 7, columns 10 to 30.
void CrossFrame(int16_t frame_size, int16_t line_size) {
  FRAME(10, 5, 30, 12, 0x1F, frame_size);
  HLINE(7, 30, 10, 0x4E, line_size);
}

TEST(HLine, JoinsTheSideLinesItFinds) {
  struct Case {
    int16_t frame_size, line_size;
    uint8_t left, body, right, end_attrib;
  };
  // Joined ends keep the frame's 0x1F, while unjoined ends take the line's 0x4E. A SIZE other than
  // 1 or 2 draws a blank line but puts the side characters back.
  const Case cases[] = {
      {1, 1, 195, 196, 180, 0x1F}, {2, 2, 204, 205, 185, 0x1F}, {2, 1, 199, 196, 182, 0x1F},
      {1, 2, 198, 205, 181, 0x1F}, {1, 3, 179, 32, 179, 0x1F},  {2, 0, 186, 32, 186, 0x1F},
      {0, 1, 196, 196, 196, 0x4E},  // blank sides: nothing to join
      {0, 2, 205, 205, 205, 0x4E}, {0, 7, 32, 32, 32, 0x4E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame_size) + "/" + std::to_string(c.line_size));
    MemoryHost host;
    RunDrawing(host, [&] { CrossFrame(c.frame_size, c.line_size); });
    for (int col = 11; col <= 29; ++col) {
      EXPECT_EQ(VideoMemory()[Index(7, col)], (PCSCREEN{c.body, 0x4E})) << col;
    }
    EXPECT_EQ(VideoMemory()[Index(7, 10)], (PCSCREEN{c.left, c.end_attrib}));
    EXPECT_EQ(VideoMemory()[Index(7, 30)], (PCSCREEN{c.right, c.end_attrib}));
    EXPECT_EQ(VideoMemory()[Index(6, 10)].ATTRIBUTE, 0x1F);  // the frame above is untouched
  }
}

TEST(HLine, MixedSidesAreDrawnOver) {
  MemoryHost host;
  RunDrawing(host, [] {
    FRAME(10, 5, 30, 12, 0x1F, 4);  // double sides
    DOCHAR(7, 30, 179, 0x1F);       // but a single one on the right
    // HLINE joins only when both ends show the same kind of side. Here it finds 186 and 179, so
    // both become plain 196 in the line's own attribute.
    HLINE(7, 10, 30, 0x4E, 1);
  });
  EXPECT_EQ(VideoMemory()[Index(7, 10)], (PCSCREEN{196, 0x4E}));
  EXPECT_EQ(VideoMemory()[Index(7, 30)], (PCSCREEN{196, 0x4E}));
}

TEST(HLine, TeesTakeTheColourOfTheLeftSide) {
  MemoryHost host;
  RunDrawing(host, [] {
    FRAME(10, 5, 30, 12, 0x1F, 1);
    // Only the left side cell is recoloured. HLINE reads that one attribute for both ends, so the
    // right end changes from 0x1F to 0x3B too.
    DOATTRIB(7, 10, 0x3B);
    HLINE(7, 10, 30, 0x4E, 1);
  });
  EXPECT_EQ(VideoMemory()[Index(7, 10)], (PCSCREEN{195, 0x3B}));
  EXPECT_EQ(VideoMemory()[Index(7, 30)], (PCSCREEN{180, 0x3B}));
  EXPECT_EQ(VideoMemory()[Index(7, 11)], (PCSCREEN{196, 0x4E}));
}

TEST(HLine, AdjacentEndsWriteOnlyTheEnds) {
  MemoryHost host;
  RunDrawing(host, [] {
    DOCHAR(4, 80, 179, 0x1F);
    DOCHAR(4, 79, 179, 0x1F);
    // The ends are neighbours, so the inner length is 80 - 79 - 1 = 0, yet both are still joined
    // to the sides they replace.
    HLINE(4, 80, 79, 0x4E, 1);
  });
  EXPECT_EQ(Canvas().Set(4, 79, 195, 0x1F).Set(4, 80, 180, 0x1F).Diff(), "");
}

TEST(HLine, BothEndsInOneColumnWriteOneCell) {
  MemoryHost host;
  // The inner length is -1, so no run is started at column 81. Both ends write the same 205 to one
  // cell.
  EXPECT_EQ(RunDrawing(host, [] { HLINE(25, 80, 80, 0x4E, 2); }), 0);
  EXPECT_EQ(host.console, "");
  EXPECT_EQ(Canvas().Set(25, 80, 205, 0x4E).Diff(), "");
}

TEST(HLine, OffScreenEndIsReported) {
  MemoryHost host;
  host.QueueKey(kSpace);
  // HLINE reads its left end before drawing, so the report names column 10 and no cell has
  // changed.
  EXPECT_EQ(RunDrawing(host, [] { HLINE(0, 10, 20, 0x4E, 1); }), 0);
  EXPECT_NE(host.console.find("Position Line: 0, Col: 10 is off screen"), std::string::npos);
}

TEST(DropShadow, BelowAndRightOfTheBox) {
  MemoryHost host;
  RunDrawing(host, [] { DROPSHADOW(18, 2, 62, 5, 176, 0x08); });
  Canvas want;
  want.Row(6, 20, 64, 176, 0x08);
  for (int line = 3; line <= 6; ++line) want.Row(line, 63, 64, 176, 0x08);
  EXPECT_EQ(want.Diff(), "");
}

TEST(DropShadow, ReplacesWhatWasThere) {
  MemoryHost host;
  RunDrawing(host, [] {
    FILLBOX(1, 1, 80, 25, 'x', 0x1E);
    DROPSHADOW(1, 1, 3, 2, 'S', 0x70);
  });
  Canvas want;
  want.Box(1, 1, 80, 25, 'x', 0x1E).Row(3, 3, 5, 'S', 0x70);
  for (int line = 2; line <= 3; ++line) want.Row(line, 4, 5, 'S', 0x70);
  EXPECT_EQ(want.Diff(), "");
}

TEST(DropShadow, BoxOnTheBottomLineOrRightColumnIsReported) {
  struct Case {
    int16_t topx, topy, botx, boty;
    int line, col;
  };
  const Case cases[] = {{10, 20, 30, 25, 26, 12}, {60, 3, 80, 8, 4, 81}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + "," + std::to_string(c.col));
    MemoryHost host;
    host.QueueKey(kSpace);
    EXPECT_EQ(RunDrawing(host,
                         [&] {
                           DOCHAR(1, 1, '+', 7);  // the screen is the program's
                           DROPSHADOW(c.topx, c.topy, c.botx, c.boty, 176, 0x08);
                         }),
              0);
    EXPECT_TRUE(ShowsOffScreen(host, c.line, c.col));
  }
}

TEST(DropShadow, PastTheLastCellIsCut) {
  MemoryHost host;
  RunDrawing(host, [] { DROPSHADOW(70, 20, 79, 24, 176, 0x08); });
  Canvas want;
  want.Row(25, 72, 80, 176, 0x08);
  for (int line = 21; line <= 24; ++line) want.Row(line, 80, 80, 176, 0x08).Set(line + 1, 1, 176, 0x08);
  EXPECT_EQ(want.Diff(), "");
}

TEST(DropShadow, CornersOutOfOrderDrawNothing) {
  // One pair out of order is enough: the first box has its columns reversed, the second its lines.
  const int16_t boxes[][4] = {{62, 2, 18, 5}, {18, 5, 62, 2}};
  for (const auto& b : boxes) {
    MemoryHost host;
    EXPECT_EQ(RunDrawing(host, [&] { DROPSHADOW(b[0], b[1], b[2], b[3], 176, 0x08); }), 0);
    EXPECT_EQ(Canvas().Diff(), "");
  }
}

}  // namespace
}  // namespace kelvane
