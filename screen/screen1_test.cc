/*
 * Runs small programs on a MemoryHost and checks the screen unit by the cells, cursor, console
 * text and blink state they leave; INTHIGH, FILLWORD and the plain calculations are called
 * directly. RunScreen puts InitScreen1 in front of a body, parks both in g_body and has the host
 * run them, so the exit chain takes part. RunWithNextExit also installs an earlier exit procedure,
 * which records what the unit's own left behind. A body that reaches the off-screen report or
 * READKEY needs a key queued before the run.
 */
#include "screen/screen1.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"
#include "screen/intutil.h"
#include "screen/varutil.h"

namespace kelvane {
namespace {

// Global because the host is given the plain function RunBody, which cannot carry a captured body.
std::function<void()> g_body;
void RunBody() { g_body(); }

// Runs `body` as a whole program on `host`, after the screen unit's start-up.
int RunScreen(MemoryHost& host, std::function<void()> body) {
  g_body = [body = std::move(body)] {
    InitScreen1();
    body();
  };
  return host.Run(RunBody);
}

// Which key it is does not matter here: it is there for READKEY to use up.
const KeyStroke kSpace{57, ' '};

// The text OffScreenReport writes, line ends as LF, with the bell last.
std::string Report(int line, int col) {
  return "INTERNAL UNIT ERROR: SCREEN 1\nPosition Line: " + std::to_string(line) +
         ", Col: " + std::to_string(col) + " is off screen\nPress any key to continue ...\n\a";
}

// Console text with the runtime's line ends, CR LF or LF, as LF.
std::string Lines(std::string text) {
  // Erases just the CR of each pair, so every pass shortens the text and the loop ends: "a\r\nb"
  // becomes "a\nb".
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Takes the index from 1, as ONESCREEN does, while VideoMemory counts from 0. It can be used after
// the run as well.
PCSCREEN CellAt(int index) { return VideoMemory()[index - 1]; }

TEST(Location, CellIndexRowByRow) {
  struct Case {
    int16_t line, col, index;
  };
  // The four corners of the rule: first cell, end of a line, start of the next and last cell, with
  // one in the middle.
  const Case cases[] = {{1, 1, 1}, {1, 80, 80}, {2, 1, 81}, {13, 40, 1000}, {25, 80, 2000}};
  MemoryHost host;
  std::vector<int16_t> got;
  EXPECT_EQ(RunScreen(host,
                      [&] {
                        for (const Case& c : cases) got.push_back(LOCATION(c.line, c.col));
                      }),
            0);
  // Fewer results than cases would mean that LOCATION ended the program part of the way through.
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], cases[i].index) << cases[i].line << "," << cases[i].col;
  EXPECT_EQ(host.console, "");
}

TEST(Location, OffScreenPositionIsReportedAndEndsTheProgram) {
  struct Case {
    int16_t line, col;
  };
  // One step past each edge, then a pair of negatives and the extremes of int16_t.
  const Case cases[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, -7}, {32767, -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + "," + std::to_string(c.col));
    MemoryHost host;
    host.QueueKey(kSpace);
    // Stays false only if LOCATION does not return to the body; the exit code 0 alone would not
    // show that.
    bool went_on = false;
    EXPECT_EQ(RunScreen(host,
                        [&] {
                          LOCATION(c.line, c.col);
                          went_on = true;
                        }),
              0);
    EXPECT_FALSE(went_on);
    EXPECT_EQ(Lines(host.console), Report(c.line, c.col));
    // The report has used up the one key that was queued.
    EXPECT_EQ(host.keys_left(), 0u);
  }
}

TEST(Location, OffScreenReportWaitsForAKey) {
  MemoryHost host;
  // With no key queued, the report's READKEY throws, which proves that it waits.
  EXPECT_THROW(RunScreen(host, [] { LOCATION(26, 1); }), KeysExhausted);
}

TEST(Location, OffScreenReportOnTheProgramsScreenGoesIntoTheCells) {
  MemoryHost host;
  host.QueueKey(kSpace);
  EXPECT_EQ(RunScreen(host,
                      [] {
                        DOLINE(1, 1, "drawn", 0x1E);
                        LOCATION(3, 90);
                      }),
            0);
  // After DOLINE has drawn, the report lands in the cells and the console text stays empty.
  EXPECT_EQ(host.console, "");
  // The report's last line end scrolls the bottom line up by one.
  const MemoryHost::Frame& shown = host.LastFrame();
  EXPECT_EQ(shown.Line(22).substr(0, 29), "INTERNAL UNIT ERROR: SCREEN 1");
  EXPECT_EQ(shown.Line(23).substr(0, 39), "Position Line: 3, Col: 90 is off screen");
  EXPECT_EQ(shown.Line(24).substr(0, 29), "Press any key to continue ...");
  EXPECT_EQ(host.tones, std::vector<uint16_t>{800});  // the bell
}

// With RESTORESCREEN set, the exit procedure puts the saved screen back after the key, so both the
// drawn text and the report are gone from the cells.
TEST(Location, OffScreenReportGivesWayToTheUsersScreenWhenItWasTakenOver) {
  MemoryHost host;
  host.QueueKey(kSpace);
  EXPECT_EQ(RunScreen(host,
                      [] {
                        RESTORESCREEN = true;
                        DOLINE(1, 1, "drawn", 0x1E);
                        LOCATION(0, 5);
                      }),
            0);
  EXPECT_FALSE(host.screen_open);
  EXPECT_EQ(CellAt(1), (PCSCREEN{' ', 7}));
}

TEST(Cells, ReadBackWhatWasWritten) {
  MemoryHost host;
  RunScreen(host, [] {
    DOCHAR(5, 10, 'K', 0x4E);
    EXPECT_EQ(GETCHAR(5, 10), 'K');
    EXPECT_EQ(GETATTRIB(5, 10), 0x4E);
    DOATTRIB(5, 10, 0x70);
    EXPECT_EQ(GETCHAR(5, 10), 'K');
    EXPECT_EQ(GETATTRIB(5, 10), 0x70);
    EXPECT_EQ(&(*VSCREEN)[LOCATION(5, 10)], &VideoMemory()[329]);
  });
  EXPECT_EQ(CellAt(330), (PCSCREEN{'K', 0x70}));
}

TEST(Cells, SingleCellOperationsValidateThePosition) {
  // The positions miss the screen at the bottom, the left, the top and the right in turn.
  const std::vector<std::function<void()>> operations = {
      [] { GETCHAR(26, 1); },
      [] { GETATTRIB(1, 0); },
      [] { DOCHAR(0, 1, 'x', 7); },
      [] { DOATTRIB(1, 81, 7); },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(i);
    // A new host for each operation, since each one ends its program and uses up a key.
    MemoryHost host;
    host.QueueKey(kSpace);
    EXPECT_EQ(RunScreen(host, operations[i]), 0);
    EXPECT_NE(host.console.find("INTERNAL UNIT ERROR: SCREEN 1"), std::string::npos);
  }
}

TEST(DoLine, WritesConsecutiveCellsAcrossTheLineEnd) {
  MemoryHost host;
  // Cells 79 and 80 end the first line and 81 begins the second; the blanks at 78 and 82 show that
  // the run touches nothing beside it.
  RunScreen(host, [] { DOLINE(1, 79, "abc", 7); });
  EXPECT_EQ(CellAt(78), (PCSCREEN{' ', 7}));
  EXPECT_EQ(CellAt(79), (PCSCREEN{'a', 7}));
  EXPECT_EQ(CellAt(80), (PCSCREEN{'b', 7}));
  EXPECT_EQ(CellAt(81), (PCSCREEN{'c', 7}));
  EXPECT_EQ(CellAt(82), (PCSCREEN{' ', 7}));
}

TEST(DoLine, RunPastTheLastCellIsCut) {
  MemoryHost host;
  // The start is 24 * 80 + 79 = 1999, so two of the four characters fit.
  RunScreen(host, [] { DOLINE(25, 79, "wxyz", 0x1F); });
  EXPECT_EQ(CellAt(1999), (PCSCREEN{'w', 0x1F}));
  EXPECT_EQ(CellAt(2000), (PCSCREEN{'x', 0x1F}));
  EXPECT_EQ(CellAt(1), (PCSCREEN{' ', 7}));  // nothing wraps to the top
}

TEST(DoLine, TakesAtMost255Characters) {
  MemoryHost host;
  // All 300 characters would fit on the screen, so it is the limit on the text that stops the run
  // at cell 255.
  RunScreen(host, [] { DOLINE(1, 1, std::string(300, '#'), 7); });
  EXPECT_EQ(CellAt(255).CHARACTER, '#');
  EXPECT_EQ(CellAt(256).CHARACTER, ' ');
}

// The start is checked before the length matters: a bad one is reported even with nothing to
// write, while a good one leaves its cell as it was, colour included.
TEST(DoLine, EmptyTextStillValidatesTheStart) {
  MemoryHost host;
  host.QueueKey(kSpace);
  EXPECT_EQ(RunScreen(host, [] { DOLINE(26, 1, "", 7); }), 0);
  EXPECT_EQ(Lines(host.console), Report(26, 1));

  MemoryHost quiet;
  EXPECT_EQ(RunScreen(quiet, [] { DOLINE(25, 80, "", 0x1F); }), 0);
  EXPECT_EQ(CellAt(2000), (PCSCREEN{' ', 7}));
}

TEST(CellsFrom, CountsOnlyCellsOnTheScreen) {
  struct Case {
    int16_t index;
    int count;
    uint16_t cells;
  };
  // clang-format off
  const Case cases[] = {
      {1, 0, 0},       {1, 2000, 2000}, {1, 5000, 2000}, {1999, 5, 2}, {2000, 1, 1},
      {2000, 2, 1},    {0, 3, 0},       {2001, 1, 0},    {-5, 10, 0},  {5, -1, 0},
      {1000, 1001, 1001},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(CellsFrom(c.index, c.count), c.cells) << c.index << "," << c.count;
}

TEST(CalcAttrib, BackgroundMaskedForegroundAdded) {
  struct Case {
    int16_t fore, back;
    uint8_t attrib;
  };
  // clang-format off
  const Case cases[] = {
      {15, 0, 15}, {7, 0, 7},    {15, 1, 31},   {14, 1, 30},
      {15, 9, 31},  // background bit 3 is dropped
      {143, 1, 159},  // the blink bit of FORE stays
      {7, -1, 0x77}, {0, 7, 0x70},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(CALCATTRIB(c.fore, c.back), c.attrib) << c.fore << "," << c.back;
}

TEST(VideoMode, MonochromeOnlyForMode7) {
  struct Case {
    int bios_mode;
    MODETYPE mode;
    uint8_t top, bottom;
  };
  // Mode 7 stands against several others, as VIDEOMODE takes whatever is not 7 for colour.
  const Case cases[] = {
      {7, MONO, 11, 12}, {3, COLOUR, 6, 7}, {2, COLOUR, 6, 7}, {0, COLOUR, 6, 7}, {19, COLOUR, 6, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bios_mode);
    MemoryHost host;
    // Set before the run, because InitScreen1 reads the mode to fill MODE and to choose the cursor
    // shape.
    host.SetVideoMode(c.bios_mode);
    CursorState at_start;
    MODETYPE mode = COLOUR;
    RunScreen(host, [&] {
      // Read before anything else in the body, so this is the shape that start-up left.
      at_start = CurrentCursor();
      mode = MODE;
      EXPECT_EQ(VIDEOMODE(), c.mode);
    });
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(at_start.top, c.top);
    EXPECT_EQ(at_start.bottom, c.bottom);
  }
}

TEST(Cursor, ShapeAndHiding) {
  MemoryHost host;
  RunScreen(host, [] {
    SETCURSORSIZE(0, 13);
    EXPECT_EQ(CurrentCursor().top, 0);
    EXPECT_EQ(CurrentCursor().bottom, 13);
    EXPECT_TRUE(CurrentCursor().visible());
    CURSOROFF();
    // CURSOROFF hides the cursor through the value of its top line; NORMALCURSOR then brings back
    // the shape for the colour mode.
    EXPECT_EQ(CurrentCursor().top, 0x20);
    EXPECT_FALSE(CurrentCursor().visible());
    NORMALCURSOR();
    EXPECT_EQ(CurrentCursor().top, 6);
    EXPECT_EQ(CurrentCursor().bottom, 7);
  });
}

TEST(Blink, SwitchedByTheModeControlRegister) {
  MemoryHost host;
  RunScreen(host, [&] {
    // The sense is reversed: ON writes 0x09, with the blink bit clear, and OFF writes 0x29, with
    // it set.
    SETBLINKBIT(ON);
    EXPECT_FALSE(host.blink);
    SETBLINKBIT(OFF);
    EXPECT_TRUE(host.blink);
  });
}

// What the exit procedure left behind, as seen by the procedure that was
// installed before the screen unit's and so runs after it.
struct AtNextExit {
  bool ran = false;
  bool blink = false;
  CursorState cursor;
};
AtNextExit g_next_exit;
// Lets NextExit, a plain function without parameters, reach the host of the current run.
MemoryHost* g_exit_host = nullptr;
void NextExit() {
  g_next_exit.ran = true;
  g_next_exit.blink = g_exit_host->blink;
  g_next_exit.cursor = CurrentCursor();
}

// Runs `body` with an exit procedure installed ahead of the screen unit's.
int RunWithNextExit(MemoryHost& host, std::function<void()> body) {
  // Cleared so that a record from an earlier run cannot satisfy this one's checks.
  g_next_exit = {};
  g_exit_host = &host;
  g_body = [body = std::move(body)] {
    // Must come before InitScreen1, which keeps the current EXITPROC to chain to. Set afterwards,
    // it would take the place of SCREEN1EXIT and the unit's clean-up would not run.
    EXITPROC = NextExit;
    InitScreen1();
    body();
  };
  return host.Run(RunBody);
}

TEST(ExitProcedure, ResetsBlinkAndCursorThenChainsOn) {
  MemoryHost host;
  // Monochrome, so the reset goes through the other control port and the cursor returns as 11 to
  // 12.
  host.SetVideoMode(7);
  EXPECT_EQ(RunWithNextExit(host,
                            [] {
                              SETBLINKBIT(ON);
                              CURSOROFF();
                              // The exit code 3 must come through the whole exit chain unchanged.
                              Halt(3);
                            }),
            3);
  EXPECT_TRUE(g_next_exit.ran);
  EXPECT_TRUE(g_next_exit.blink);
  EXPECT_TRUE(g_next_exit.cursor.visible());
  EXPECT_EQ(g_next_exit.cursor.top, 11);
  EXPECT_EQ(g_next_exit.cursor.bottom, 12);
}

TEST(ExitProcedure, RestoresTheUsersScreenOnlyWhenAskedTo) {
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore);
    MemoryHost host;
    host.QueueKey(kSpace);
    RunWithNextExit(host, [restore] {
      // Set inside the body, because InitScreen1 clears the flag at the start of the run.
      RESTORESCREEN = restore;
      DOLINE(1, 1, "drawn", 0x1E);
      CURSOROFF();
      READKEY();
    });
    EXPECT_EQ(host.screen_opens, 1);
    // Cell 1 is blank again after a restore and otherwise still holds the first letter of "drawn";
    // the cursor comes back in both cases.
    EXPECT_EQ(CellAt(1), restore ? (PCSCREEN{' ', 7}) : (PCSCREEN{'d', 0x1E}));
    EXPECT_TRUE(g_next_exit.cursor.visible());
    EXPECT_EQ(g_next_exit.cursor.top, 6);
  }
}

TEST(ExitProcedure, RestoreBringsBackTheCursorOfTheSavedScreen) {
  MemoryHost host;
  RunWithNextExit(host, [] {
    ConsoleWrite("abc");
    // Replaces the copy from start-up, whose cursor was at column 1. After "abc" the cursor is at
    // column 4, so finding 4 at the end proves that the newer copy was used.
    UPDATERESTORESCREEN();
    EXPECT_EQ(ORIGCURSX, 4);
    EXPECT_EQ(ORIGCURSY, 1);
    RESTORESCREEN = true;
    DOLINE(10, 10, "drawn", 0x1E);
    // Moves the cursor away, so that its return to 4, 1 has to come from the restore.
    GOTOXY(20, 12);
  });
  EXPECT_FALSE(host.screen_open);
  EXPECT_EQ(g_next_exit.cursor.x, 4);
  EXPECT_EQ(g_next_exit.cursor.y, 1);
}

TEST(ExitProcedure, TextAfterAnExplicitRestoreStays) {
  MemoryHost host;
  host.QueueKey(kSpace);
  RunWithNextExit(host, [] {
    RESTORESCREEN = true;
    DOLINE(1, 1, "drawn", 0x1E);
    READKEY();
    // Restores early and clears the flag, so the exit procedure does not restore a second time and
    // the line written next remains.
    RESTOREORIGINALSCREEN();
    EXPECT_FALSE(RESTORESCREEN);
    ConsoleWriteLn("  done");
  });
  EXPECT_TRUE(g_next_exit.ran);
  EXPECT_EQ(host.screen_opens, 1);
  EXPECT_FALSE(host.screen_open);
  EXPECT_EQ(Lines(host.console), "  done\n");
  EXPECT_EQ(CellAt(1), (PCSCREEN{' ', 7}));
}

TEST(StartUp, ResetsTheUnitEachRun) {
  MemoryHost first;
  // The unit's variables are globals that outlive a run; these values are left behind on purpose
  // for the second start-up to replace.
  RunScreen(first, [] {
    RESTORESCREEN = true;
    ORIGCURSX = 40;
  });
  MemoryHost second;
  RunScreen(second, [] {
    EXPECT_FALSE(RESTORESCREEN);
    EXPECT_EQ(ORIGCURSX, 1);
    EXPECT_EQ(ORIGCURSY, 1);
    EXPECT_EQ(VSCREEN, reinterpret_cast<ONESCREEN*>(VideoMemory()));
  });
}

TEST(IntHigh, PutsTheHigherValueFirst) {
  struct Case {
    int16_t v1, v2, high, low;
  };
  // Covers a swap, a pair already in order, a negative, equal values and the extremes of int16_t.
  const Case cases[] = {{3, 7, 7, 3}, {7, 3, 7, 3}, {-1, 0, 0, -1}, {5, 5, 5, 5}, {-32768, 32767, 32767, -32768}};
  for (const Case& c : cases) {
    int16_t v1 = c.v1, v2 = c.v2;
    INTHIGH(v1, v2);
    EXPECT_EQ(v1, c.high) << c.v1 << "," << c.v2;
    EXPECT_EQ(v2, c.low) << c.v1 << "," << c.v2;
  }
}

TEST(FillWord, StoresAttributeAndCharacterWords) {
  PCSCREEN cells[5];
  // In 0x1EC4 the low byte 0xC4 is the character and the high byte 0x1E the attribute. Filling
  // from the second cell leaves one on each side to show an overrun.
  FILLWORD(cells + 1, 3, 0x1EC4);
  EXPECT_EQ(cells[0], PCSCREEN{});
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(cells[i], (PCSCREEN{0xC4, 0x1E})) << i;
  EXPECT_EQ(cells[4], PCSCREEN{});

  // A count of 0 must write nothing, not even the first cell.
  FILLWORD(cells, 0, 0x7041);
  EXPECT_EQ(cells[0], PCSCREEN{});
}

}  // namespace
}  // namespace kelvane
