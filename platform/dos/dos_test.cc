#include "platform/dos/dos.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

TEST(CommandLine, SplitsAtControlCharactersAndBlanks) {
  MemoryHost host;
  host.SetCommandTail("  work.kvc\t/F   x ");
  StartRuntime(host);
  ASSERT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(1), "work.kvc");
  EXPECT_EQ(ParamStr(2), "/F");
  EXPECT_EQ(ParamStr(3), "x");
  EXPECT_EQ(ParamStr(4), "");
  EXPECT_EQ(ParamStr(0), "");
}

TEST(Fsplit, KeepsDosLimits) {
  std::string d, n, e;
  FSPLIT("C:\\UTIL\\BACKUP.EXE", d, n, e);
  EXPECT_EQ(d, "C:\\UTIL\\");
  EXPECT_EQ(n, "BACKUP");
  EXPECT_EQ(e, ".EXE");
  FSPLIT("A:LONGFILENAME.TEXT", d, n, e);
  EXPECT_EQ(d, "A:");
  EXPECT_EQ(n, "LONGFILE");
  EXPECT_EQ(e, ".TEX");
  FSPLIT("NAME.", d, n, e);
  EXPECT_EQ(n, "NAME");
  EXPECT_EQ(e, ".");
  FSPLIT(std::string(80, 'D') + "\\F", d, n, e);
  EXPECT_EQ(d.size(), 67u);
}

int exit_order = 0;
int first_ran = 0, second_ran = 0;
ExitProcedure saved = nullptr;
void First() { first_ran = ++exit_order; }
void Second() {
  second_ran = ++exit_order;
  EXITPROC = saved;
}

TEST(Halt, RunsExitProceduresLastInstalledFirst) {
  MemoryHost host;
  exit_order = first_ran = second_ran = 0;
  int code = host.Run(+[] {
    EXITPROC = First;
    saved = EXITPROC;
    EXITPROC = Second;
    Halt(260);
  });
  EXPECT_EQ(code, 4);  // the low 8 bits
  EXPECT_EQ(second_ran, 1);
  EXPECT_EQ(first_ran, 2);
}

TEST(RunError, ReportsAfterTheScreenIsBack) {
  MemoryHost host;
  int code = host.Run(+[] {
    VideoMemory()[0] = PCSCREEN{'X', 0x1F};
    ConsoleWrite("on screen");
    RunError(29);
  });
  EXPECT_EQ(code, 29);
  EXPECT_EQ(host.errors, "Runtime error 29\n");
  EXPECT_FALSE(host.screen_open);
  EXPECT_EQ(host.console, "");  // the text went into the cells of the full screen
}

TEST(Console, FollowsTheCursorAndScrollsTheFullScreen) {
  MemoryHost host;
  host.QueueKey({28, 13});
  host.Run(+[] {
    ConsoleWriteLn("line");                  // user's screen: to the terminal
    VideoMemory()[0] = PCSCREEN{'#', 0x1F};  // the program draws: full screen
    GOTOXY(1, 25);
    ConsoleWrite("bottom\nnext");
    BiosReadKey();
  });
  EXPECT_EQ(host.console, "line\n");
  const MemoryHost::Frame& f = host.LastFrame();
  EXPECT_EQ(f.Line(24).substr(0, 6), "bottom");
  EXPECT_EQ(f.Line(25).substr(0, 5), "next ");
  EXPECT_EQ(f.cursor.x, 5);
  EXPECT_EQ(f.cursor.y, 25);
  EXPECT_EQ(host.screen_opens, 1);
}

TEST(Console, TabMovesToTheNextStopOfEight) {
  struct {
    int from, to;
  } cases[] = {{1, 9},   {2, 9},   {8, 9},   {9, 17},  {16, 17}, {17, 25},
               {64, 65}, {72, 73}, {73, 80}, {79, 80}, {80, 80}};
  for (const auto& c : cases) {
    MemoryHost host;
    StartRuntime(host);
    GOTOXY(c.from, 3);
    ConsoleWrite("\t");
    EXPECT_EQ(WHEREX(), c.to) << "from column " << c.from;
    EXPECT_EQ(WHEREY(), 3) << "from column " << c.from;
    EXPECT_EQ(host.console, "\t");
  }
}

// Without a full screen the terminal shows the text: the cursor follows it
// there, wrapping at the last column and staying on the last line.
TEST(Console, TextOnTheUsersScreenMovesTheCursor) {
  struct {
    int x, y;
    std::string text;
    int to_x, to_y;
  } cases[] = {
      {1, 3, std::string(5, 'a'), 6, 3},
      {1, 3, std::string(79, 'a'), 80, 3},
      {1, 3, std::string(80, 'a'), 1, 4},
      {76, 3, std::string(10, 'a'), 6, 4},
      {1, 24, std::string(160, 'a'), 1, 25},
      {1, 25, std::string(85, 'a'), 6, 25},
      {5, 3, "ab\ncd", 3, 4},
      {79, 3, "ab\rc", 2, 4},
  };
  for (const auto& c : cases) {
    MemoryHost host;
    StartRuntime(host);
    GOTOXY(c.x, c.y);
    ConsoleWrite(c.text);
    EXPECT_EQ(WHEREX(), c.to_x) << c.text.size() << " from " << c.x << "," << c.y;
    EXPECT_EQ(WHEREY(), c.to_y) << c.text.size() << " from " << c.x << "," << c.y;
  }
}

// On the full screen a tab moves the cursor and leaves the cells it passes.
TEST(Console, TabLeavesTheCellsItPasses) {
  MemoryHost host;
  host.QueueKey({28, 13});
  host.Run(+[] {
    VideoMemory()[4] = PCSCREEN{'Z', 0x1F};
    ConsoleWrite("ab\tX\tY");
    BiosReadKey();
  });
  EXPECT_EQ(host.LastFrame().Line(1).substr(0, 18), "ab  Z   X       Y ");
  EXPECT_EQ(host.LastFrame().cursor.x, 18);
}

TEST(Console, CursorPlacedOnlyInsideTheScreen) {
  struct {
    int x, y;
    bool moves;
  } cases[] = {{1, 1, true},    {80, 1, true},  {1, 25, true},  {80, 25, true},   {40, 12, true},
               {0, 1, false},   {81, 1, false}, {1, 0, false},  {1, 26, false},   {0, 0, false},
               {81, 26, false}, {-1, 5, false}, {5, -1, false}, {1000, 3, false}, {3, 1000, false}};
  for (const auto& c : cases) {
    MemoryHost host;
    StartRuntime(host);
    GOTOXY(10, 7);
    GOTOXY(c.x, c.y);
    EXPECT_EQ(WHEREX(), c.moves ? c.x : 10) << c.x << "," << c.y;
    EXPECT_EQ(WHEREY(), c.moves ? c.y : 7) << c.x << "," << c.y;
  }
}

// Without a terminal the runtime ends nothing: the program is told (and
// decides), and what it draws or writes then reaches nobody.
TEST(Screen, NoTerminalIsForTheProgramToHandle) {
  MemoryHost host;
  host.SetTerminal(false);
  host.QueueKey(KeyStroke{1, 27});
  int code = host.Run(+[] {
    ConsoleWrite("before ");
    if (TakeFullScreen() != FullScreen::kNowhere) Halt(1);
    VideoMemory()[5] = PCSCREEN{'#', 0x1F};
    ConsoleWrite("lost");
    BiosReadKey();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(host.errors, "");
  EXPECT_EQ(host.console, "before ");
  EXPECT_TRUE(host.frames.empty());
}

// An end that a wait of the host reports (a signal, a hang-up ...) ends the
// program through its exit procedures with 128 + the signal.
TEST(Ending, EndEventsOfTheHostEndTheProgram) {
  struct Case {
    const char* what;
    void (*arrange)(MemoryHost&);
    int code;
    // clang-format off
  } cases[] = {
      {"Ctrl-C at a key", [](MemoryHost& h) { h.QueueEnd({EndEvent::Kind::kSignal, 2}); }, 130},
      {"hang-up at a key", [](MemoryHost& h) { h.QueueEnd({EndEvent::Kind::kHangUp, 1}); }, 129},
      {"input ended", [](MemoryHost& h) { h.QueueEnd({EndEvent::Kind::kInputEnded, 1}); }, 129},
      {"Ctrl-C at a line", [](MemoryHost& h) { h.QueueInputEnd({EndEvent::Kind::kSignal, 2}); }, 130},
      {"Ctrl-Break after a line",
       [](MemoryHost& h) {
         h.QueueInputLine("typed");
         h.QueueInputEnd({EndEvent::Kind::kSignal, 21});
       },
       149},
      {"termination during the program",
       [](MemoryHost& h) { h.exec_end = EndEvent{EndEvent::Kind::kSignal, 15}; }, 143},
  };
  // clang-format on
  for (const Case& c : cases) {
    MemoryHost host;
    c.arrange(host);
    exit_order = first_ran = second_ran = 0;
    int code = host.Run(+[] {
      EXITPROC = First;
      VideoMemory()[0] = PCSCREEN{'X', 0x1F};
      EXEC("C:\\BACKUP.EXE", "");
      std::string line;
      while (ReadInputLine(&line)) {
      }
      BiosReadKey();
      Halt(0);
    });
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(first_ran, 1) << c.what;
  }
}

// The in-memory host keeps the Unix host's file contract, so that a run
// that passes on it would pass on the real host.
TEST(MemoryHostFiles, OpenModesAsOnTheRealHost) {
  MemoryHost host;
  host.AddFile("C:\\W.KVC", "old");
  host.AddFile("C:\\RO.KVC", "kept", /*read_only=*/true);
  StartRuntime(host);
  const uint8_t data[] = {'N', 'E', 'W'};
  size_t written = 0;
  int h = -1;

  // For reading: no write gets through.
  ASSERT_EQ(host.files().OpenFile("C:\\W.KVC", OpenMode::kRead, &h), 0);
  EXPECT_EQ(host.files().WriteFile(h, data, 3, &written), 5);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(host.files().CloseFile(h), 0);
  EXPECT_EQ(host.FileData("C:\\W.KVC"), "old");

  // Read-write: in place, at once, at the position.
  ASSERT_EQ(host.files().OpenFile("C:\\W.KVC", OpenMode::kReadWrite, &h), 0);
  uint8_t byte = 0;
  size_t got = 0;
  ASSERT_EQ(host.files().ReadFile(h, &byte, 1, &got), 0);
  ASSERT_EQ(host.files().WriteFile(h, data, 3, &written), 0);
  EXPECT_EQ(host.FileData("C:\\W.KVC"), "oNEW");
  EXPECT_EQ(host.files().CloseFile(h), 0);

  // Update: one holder of the lock at a time, a second refused at once;
  // the new content on the close, none when nothing was written; refused
  // for a read-only file.
  int other = -1;
  ASSERT_EQ(host.files().OpenFile("C:\\W.KVC", OpenMode::kUpdate, &h), 0);
  EXPECT_EQ(host.files().OpenFile("C:\\W.KVC", OpenMode::kUpdate, &other), kSharingViolation);
  ASSERT_EQ(host.files().WriteFile(h, data, 3, &written), 0);
  EXPECT_EQ(host.FileData("C:\\W.KVC"), "oNEW");
  EXPECT_EQ(host.files().FileIdentity(h), "C:\\W.KVC");
  EXPECT_EQ(host.files().CloseFile(h), 0);
  EXPECT_EQ(host.FileData("C:\\W.KVC"), "NEW");
  ASSERT_EQ(host.files().OpenFile("c:\\w.kvc", OpenMode::kUpdate, &h), 0);
  EXPECT_EQ(host.files().CloseFile(h), 0);
  EXPECT_EQ(host.FileData("C:\\W.KVC"), "NEW");
  EXPECT_EQ(host.files().OpenFile("C:\\RO.KVC", OpenMode::kUpdate, &h), 5);
  EXPECT_EQ(host.files().OpenFile("C:\\NONE.KVC", OpenMode::kUpdate, &h), 2);
  EXPECT_EQ(host.files().FileIdentity(h), "");
}

}  // namespace
}  // namespace kelvane
