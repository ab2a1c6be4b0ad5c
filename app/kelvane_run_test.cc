// Whole runs of the reminder on the in-memory host: keys scripted, clock
// fixed, files and program runs recorded.
#include "app/kelvane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/block.h"
#include "app/test_config.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/memory/memory_host.h"
#include "screen/screen1.h"

namespace kelvane {
namespace {

const char* const kProgramDir = "C:\\UTIL";
const char* const kDefaultFile = "C:\\UTIL\\KELVANE.KVC";

const std::string kBanner =
    "\n"
    " \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB7\n"
    " \xB3 Kelvane 2.03 \xBA  A backup reminder for your hard disk. Shareware.\n"
    " \xB3              \xBA  If Kelvane ever saves your data, please register.\n"
    " \xB3              \xBA  Copy it freely for friends, clubs and bulletin boards.\n"
    " \xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC  \n"
    "\n";

KeyStroke Key(char c) { return KeyForChar(static_cast<uint8_t>(c)); }

class KelvaneRun : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetProgramPath(std::string(kProgramDir) + "\\KELVANE.EXE");
    host.SetCurrentDirectory("C:\\WORK");
    host.AddDirectory("C:\\WORK");
    host.SetClock(DosDate{1991, 3, 8, 5}, DosTime{9, 30, 15, 0});
  }
  int Run(const std::string& tail = "") {
    host.SetCommandTail(tail);
    return host.Run(+[] { KelvaneMain(); });
  }
  void Config(const std::string& name, uint8_t cycles, uint16_t maxdays,
              const std::vector<TestEntry>& history, const std::string& command = "BACKUP") {
    host.AddFile(name, ConfigFileBytes(command, cycles, maxdays, history));
  }
  MemoryHost host;
};

TEST_F(KelvaneRun, WithinTheLimitWritesTheNote) {
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.console, kBanner +
                              "  3 days since the last backup, within the 7 day limit.\n"
                              "  Add a \"/F\"\xFFto the command line to force Kelvane to activate.\n"
                              "\n");
  EXPECT_EQ(host.screen_opens, 0);
  EXPECT_TRUE(host.frames.empty());
}

TEST_F(KelvaneRun, DueTestBoundaries) {
  struct Case {
    const char* why;
    uint16_t maxdays;
    std::vector<TestEntry> history;
    const char* tail;
    bool note;
  } cases[] = {
      {"equal to the limit", 3, {{1, 1991, 3, 5, 0, 0}}, "", true},
      {"one day past", 2, {{1, 1991, 3, 5, 0, 0}}, "", false},
      {"limit 0 opens always", 0, {{1, 1991, 3, 8, 0, 0}}, "", false},
      {"/F forces", 7, {{1, 1991, 3, 8, 0, 0}}, "/F", false},
      {"/f in lower case", 7, {{1, 1991, 3, 8, 0, 0}}, "/f", false},
      {"empty history", 7, {}, "", false},
      {"future backup counts 0", 7, {{1, 1992, 1, 1, 0, 0}}, "", true},
      // The first entry empty, a later one used: 0 days, though due by date.
      {"first entry empty", 1, {{0, 0, 0, 0, 0, 0}, {1, 1990, 1, 1, 0, 0}}, "", true},
  };
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    Config(kDefaultFile, 1, c.maxdays, c.history);
    host.QueueKey(Key('n'));
    EXPECT_EQ(Run(c.tail), 0) << c.why;
    EXPECT_EQ(host.console.find("within the") != std::string::npos, c.note) << c.why;
    EXPECT_EQ(host.screen_opens, c.note ? 0 : 1) << c.why;
  }
}

// The count of days is kept in 16 bits read as a signed number: a backup
// more than 65535 days back wraps round, and a wrapped count past 32767 is
// negative and so counts 0.
TEST_F(KelvaneRun, ElapsedDaysWrapAt16Bits) {
  struct Case {
    TestEntry last;  // days before 1 January 2000
    const char* note;
  } cases[] = {
      {{1, 1820, 7, 24, 0, 0}, "  3 days since"},       // 65539 days: low 16 bits 3
      {{1, 1711, 1, 20, 0, 0}, "  0 days since"},       // 105536: 40000, negative
      {{1, 1910, 4, 15, 0, 0}, "  0 days since"},       // 32768: negative
      {{1, 1910, 4, 16, 0, 0}, nullptr},                // 32767: due
  };
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    host.SetClock(DosDate{2000, 1, 1, 6}, DosTime{});
    Config(kDefaultFile, 1, 7, {c.last});
    host.QueueKey(Key('n'));
    EXPECT_EQ(Run(), 0) << c.last.year;
    if (c.note != nullptr) {
      EXPECT_EQ(host.console.find(c.note), kBanner.size()) << host.console;
      EXPECT_EQ(host.screen_opens, 0) << c.last.year;
    } else {
      ASSERT_FALSE(host.frames.empty());
      EXPECT_NE(host.frames[0].Line(21).find("It's been 32767 days"), std::string::npos)
          << host.frames[0].Line(21);
    }
  }
}

TEST_F(KelvaneRun, MissingDefaultFileIsError2) {
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(host.console, kBanner +
                              "\aKelvane 2.03 Error - \n"
                              "\n"
                              "You did not specify a configuration file on the\n"
                              "command line, and the default configuration file\n"
                              "KELVANE.KVC isn't in the same subdirectory as\n"
                              "the Kelvane.EXE program. To create this file, you\n"
                              "should run the KVCONFIG.EXE program.\n"
                              "\n");
}

TEST_F(KelvaneRun, MissingNamedFileIsError1WithTheCompletedName) {
  Config("C:\\WORK\\OTHER.KVC", 1, 7, {{1, 1991, 3, 8, 0, 0}});
  EXPECT_EQ(Run("missing other /f"), 1);
  EXPECT_EQ(host.console, kBanner +
                              "\aKelvane 2.03 Error - \n"
                              "\n"
                              "I can't find the requested configuration\n"
                              "file. The file should probably be on the same\n"
                              "drive and in the same subdirectory as KELVANE.EXE\n"
                              "\n"
                              "The file I was looking for was:\n"
                              "\n"
                              "C:\\UTIL\\MISSING.KVC\n"
                              "\n"
                              "If the file doesn't exist, you can create it\n"
                              "by using the KVCONFIG.EXE program.\n"
                              "\n");
}

TEST_F(KelvaneRun, ConfigurationNamesAreCompletedAndLookedUp) {
  struct Case {
    const char* tail;
    const char* file;  // the file that must be used
  } cases[] = {
      {"", kDefaultFile},
      {"work", "C:\\UTIL\\WORK.KVC"},                  // the program's directory
      {"sub\\work", "C:\\WORK\\SUB\\WORK.KVC"},         // relative: the current one
      {"C:\\HOME\\USER\\WORK.KVC", "C:\\HOME\\USER\\WORK.KVC"},
      {"first second", "C:\\UTIL\\SECOND.KVC"},         // the last name wins
      {"dotted.", "C:\\UTIL\\DOTTED."},                 // the dot stays, no .KVC
  };
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    for (const char* f : {kDefaultFile, "C:\\UTIL\\WORK.KVC", "C:\\UTIL\\FIRST.KVC"})
      Config(f, 1, 7, {{1, 1991, 3, 8, 0, 0}}, "WRONG");
    Config(c.file, 1, 7, {{1, 1991, 3, 5, 0, 0}}, "RIGHT");
    EXPECT_EQ(Run(c.tail), 0) << c.tail << host.console;
    EXPECT_NE(host.console.find("3 days since"), std::string::npos) << c.tail << host.console;
  }
}

TEST_F(KelvaneRun, OnlyTheExactSwitchForces) {
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 8, 0, 0}});
  EXPECT_EQ(Run("/FORCE"), 1);  // a name, not a switch
  EXPECT_NE(host.console.find("\nC:\\UTIL\\/FORCE.KVC\n"), std::string::npos);
}

TEST_F(KelvaneRun, HiddenReadOnlyAndWildcardFiles) {
  host.AddFile(kDefaultFile, ConfigFileBytes("B", 1, 7, {}), false, /*hidden=*/true);
  EXPECT_EQ(Run(), 2);

  host = MemoryHost();
  SetUp();
  host.AddFile(kDefaultFile, ConfigFileBytes("B", 1, 7, {}), /*read_only=*/true);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.console, kBanner + "\aCan't find C:\\UTIL\\Kelvane.KVC\n");

  host = MemoryHost();
  SetUp();
  Config("C:\\UTIL\\A.KVC", 1, 7, {});
  EXPECT_EQ(Run("*"), 0);
  EXPECT_EQ(host.console, kBanner + "\aCan't find C:\\UTIL\\*.KVC\n");
}

TEST_F(KelvaneRun, OddCommandLinesGetTheirReport) {
  // A very long name, another drive, dozens of parameters.
  EXPECT_EQ(Run(std::string(255, 'A')), 1);
  EXPECT_NE(host.console.find("\nC:\\UTIL\\" + std::string(247, 'A') + "\n"), std::string::npos);

  host = MemoryHost();
  SetUp();
  EXPECT_EQ(Run("D:\\X.KVC"), 1);
  EXPECT_NE(host.console.find("\nD:\\X.KVC\n"), std::string::npos);

  host = MemoryHost();
  SetUp();
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 0, 0}});
  std::string tail;
  for (int i = 0; i < 60; ++i) tail += "/F ";
  tail += "KELVANE";
  host.QueueKey(Key('n'));
  EXPECT_EQ(Run(tail), 0);
  EXPECT_EQ(host.screen_opens, 1);
}

TEST_F(KelvaneRun, CriticalErrorOutsideTheTableWritesOnlyTheHeader) {
  EXPECT_EQ(host.Run(+[] {
              InitScreen1();
              CRITICALERROR(9, "ignored");
            }),
            9);
  EXPECT_EQ(host.console, "\aKelvane 2.03 Error - \n\n");
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// A screen as a person reads it: 25 rows of glyphs, an empty line, then 25
// rows of attributes, one letter a cell from `legend` ("0Fb 07s" gives 'b'
// for 0x0F and 's' for 0x07; '?' for any other).
std::string Picture(const MemoryHost::Frame& frame, const std::string& legend) {
  std::string out;
  for (int line = 1; line <= 25; ++line) {
    AppendCp437AsUtf8(frame.Line(line), false, &out);
    out += '\n';
  }
  out += '\n';
  for (int line = 1; line <= 25; ++line) {
    std::string hex = frame.Attributes(line);
    for (int x = 0; x < 80; ++x) {
      size_t at = legend.find(hex.substr(x * 2, 2));
      out += at == std::string::npos ? '?' : legend[at + 2];
    }
    out += '\n';
  }
  return out;
}

// Compares with the expected picture in testdata/NAME.screen; with
// KELVANE_UPDATE_SCREENS set, writes the picture there instead.
void ExpectScreen(const MemoryHost::Frame& frame, const std::string& legend, const std::string& name) {
  const std::string path = std::string(KELVANE_TESTDATA) + "/" + name + ".screen";
  const std::string actual = Picture(frame, legend);
  if (std::getenv("KELVANE_UPDATE_SCREENS") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no expected screen " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "screen " << name << " differs; it is:\n" << actual;
}

const char* const kColours = "0Fb 07s 1Fn 1Ey";
const char* const kMono = "0FW 07g";

struct ScreenCase {
  const char* name;
  bool mono;
  uint8_t cycles;
  uint16_t maxdays;
  std::vector<TestEntry> history;
};

class MainScreen : public KelvaneRun, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(MainScreen, IsDrawnCellForCell) {
  const ScreenCase& c = GetParam();
  host.SetClock(DosDate{1992, 1, 10, 5}, DosTime{9, 30, 0, 0});
  if (c.mono) host.SetVideoMode(7);
  Config(kDefaultFile, c.cycles, c.maxdays, c.history);
  host.QueueKey(Key('n'));
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(host.frames.size(), 1u);
  ExpectScreen(host.frames[0], c.mono ? kMono : kColours, c.name);
  // The cursor waits in the answer cell.
  EXPECT_EQ(host.frames[0].cursor.y, 21);
  EXPECT_TRUE(host.frames[0].cursor.visible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainScreen,
    ::testing::Values(
        ScreenCase{"colour_two_entries", false, 3, 14, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 12, 25, 0, 30}}},
        ScreenCase{"mono_two_entries", true, 3, 14, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 12, 25, 0, 30}}},
        ScreenCase{"colour_one_entry_one_set_no_limit", false, 1, 0, {{1, 1991, 3, 5, 9, 7}}},
        ScreenCase{"colour_five_entries_noon_midnight", false, 3, 1,
                   {{1, 1991, 1, 5, 12, 0}, {2, 1991, 2, 28, 0, 0}, {3, 1991, 9, 30, 23, 59},
                    {1, 1991, 12, 1, 11, 59}, {2, 1992, 1, 1, 1, 1}}},
        ScreenCase{"mono_odd_stored_values", true, 3, 1,
                   {{3, 1991, 13, 5, 25, 61}, {1, 1991, 1, 5, 65535, 65535}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// The prompt and the backup run, on a history due for its next backup.
class PromptRun : public KelvaneRun {
 protected:
  void SetUp() override {
    KelvaneRun::SetUp();
    host.AddFile("C:\\UTIL\\BACKUP.EXE", "program");
    host.SetEnv("PATH", "C:\\DOS;C:\\UTIL");
    host.SetEnv("COMSPEC", "C:\\COMMAND.COM");
    host.SetClock(DosDate{1991, 3, 20, 3}, DosTime{9, 30, 0, 0});
  }
  void Keys(const std::string& typed) {
    for (char c : typed) host.QueueKey(Key(c));
  }
  std::string File() const { return *host.FileData(kDefaultFile); }
};

TEST_F(PromptRun, RejectedKeyIsShownAndBeepsThenNEnds) {
  Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}});
  const std::string before = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}});
  Keys("xn");
  EXPECT_EQ(Run(), 0);
  // 15 days: a question of 73 characters, box from column 4, answer cell 75.
  const MemoryHost::Frame& after_x = host.frames[1];
  EXPECT_EQ(after_x.cells[20 * 80 + 74].CHARACTER, 'X');
  EXPECT_EQ(after_x.cells[20 * 80 + 74].ATTRIBUTE, 0x1E);
  EXPECT_EQ(host.tones, std::vector<uint16_t>({350}));
  EXPECT_EQ(host.delays, std::vector<uint16_t>({100}));
  EXPECT_EQ(host.frames.back().cursor.x, 75);
  EXPECT_TRUE(host.exec_calls.empty());
  EXPECT_EQ(File(), before);
  EXPECT_EQ(host.console, kBanner);  // the user's screen back, nothing added
  EXPECT_FALSE(host.screen_open);
}

TEST_F(PromptRun, EscAtTheQuestionOnlyBeeps) {
  Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}});
  Keys("\x1bn");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.tones.size(), 1u);
  EXPECT_TRUE(host.exec_calls.empty());
}

TEST_F(PromptRun, CancelThenBackupIsRecorded) {
  Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}}, "backup c:\\ a: /s");
  Keys("y\x1by\r");
  host.on_exec = [](MemoryHost& h, const MemoryHost::ExecCall&) {
    h.SetClock(DosDate{1991, 3, 20, 3}, DosTime{10, 45, 59, 0});
  };
  EXPECT_EQ(Run(), 0);

  // The prepare message names the next set, with the yes text below.
  const MemoryHost::Frame& prepare = host.frames[1];
  EXPECT_EQ(prepare.Line(21).substr(15, 48), "Prepare backup \"B\" and press any key to continue");
  EXPECT_EQ(prepare.Line(21)[14], ' ');
  EXPECT_EQ(prepare.Line(25), "                    Yes, do a backup (Press <ESC> to cancel)                    ");
  EXPECT_EQ(prepare.Attributes(25).substr(0, 4), "1E1E");
  EXPECT_FALSE(prepare.cursor.visible());
  ExpectScreen(prepare, kColours, "prompt_prepare");

  // After Esc: the help line and the question again, cursor in the answer cell.
  const MemoryHost::Frame& again = host.frames[2];
  ExpectScreen(again, kColours, "prompt_after_cancel");
  EXPECT_TRUE(again.cursor.visible());
  EXPECT_EQ(again.cursor.x, 75);

  // The run: a cleared screen with the echo line, the program found on PATH.
  ASSERT_EQ(host.exec_calls.size(), 1u);
  EXPECT_EQ(host.exec_calls[0].path, "C:\\UTIL\\BACKUP.EXE");
  EXPECT_EQ(host.exec_calls[0].params, "c:\\ a: /s");  // as the user wrote them
  const MemoryHost::Frame& run = host.frames.back();
  EXPECT_EQ(run.Line(1), std::string(80, ' '));
  EXPECT_EQ(run.Line(2), "Kelvane > C:\\UTIL\\BACKUP.EXE C:\\ A: /S" + std::string(42, ' '));
  EXPECT_EQ(run.Attributes(2).substr(0, 2), "07");
  EXPECT_EQ(run.cursor.y, 3);
  EXPECT_EQ(run.cursor.x, 1);
  EXPECT_TRUE(run.cursor.visible());

  // Recorded as set B at the time the program ended, the command as it was.
  EXPECT_EQ(File(), ConfigFileBytes("backup c:\\ a: /s", 3, 7,
                                    {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 45}}));
  EXPECT_EQ(host.console, kBanner + "  The backup history file has been updated\n");
  EXPECT_FALSE(host.screen_open);
}

TEST_F(PromptRun, RedoWithEmptyHistoryRecordsAFirstBackup) {
  Config(kDefaultFile, 2, 7, {});
  Keys("r ");
  EXPECT_EQ(Run(), 0);
  const MemoryHost::Frame& prepare = host.frames[1];
  EXPECT_NE(prepare.Line(25).find("Redo the last backup (Press <ESC> to cancel)"), std::string::npos);
  EXPECT_NE(prepare.Line(21).find("Prepare backup \"A\""), std::string::npos);
  EXPECT_EQ(File(), ConfigFileBytes("BACKUP", 2, 7, {{1, 1991, 3, 20, 9, 30}}));
}

TEST_F(PromptRun, RedoRestampsTheLastEntryAndOneSetAsksPlainly) {
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 1, 8, 0}, {1, 1991, 3, 5, 8, 0}});
  Keys("R\r");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.frames[1].Line(21).substr(14, 50), "Prepare your backup and press any key to continue.");
  EXPECT_EQ(File(), ConfigFileBytes("BACKUP", 1, 7, {{1, 1991, 3, 1, 8, 0}, {1, 1991, 3, 20, 9, 30}}));
}

TEST_F(PromptRun, QuestionBoxFitsEveryDayCount) {
  struct Case {
    int days;
    int left, right, answer;
  } cases[] = {{0, 4, 76, 74},   {1, 5, 76, 74},    {9, 4, 76, 74},     {10, 4, 77, 75},
               {100, 3, 77, 75}, {1000, 3, 78, 76}, {10000, 2, 78, 76}};
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    // Day numbers count back from the fixed today.
    host.SetClock(DosDate{2000, 1, 1, 6}, DosTime{});
    std::vector<TestEntry> history;
    if (c.days > 0) {
      // 1 January 2000 is day 152307; find the date c.days before it.
      int32_t target = 152307 - c.days;
      uint16_t y = 1583;
      int32_t total = 0;
      auto leap = [](int yr) { return (yr % 4 == 0 && yr % 100 != 0) || yr % 400 == 0; };
      while (total + 365 + leap(y) < target) total += 365 + leap(y++);
      int32_t rest = target - total;
      static const int ends[] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
      uint16_t m = 1;
      auto end = [&](int mm) { return ends[mm - 1] + (mm >= 2 && leap(y)); };
      while (end(m) < rest) ++m;
      uint16_t d = static_cast<uint16_t>(rest - (m == 1 ? 0 : end(m - 1)));
      history.push_back({1, y, m, d, 8, 0});
    }
    Config(kDefaultFile, 1, 0, history);
    Keys("n");
    EXPECT_EQ(Run(), 0) << c.days;
    const MemoryHost::Frame& f = host.frames[0];
    std::string row = f.Line(21);
    EXPECT_EQ(static_cast<uint8_t>(row[c.left - 2]), 176) << c.days;
    EXPECT_EQ(row[c.left - 1], ' ') << c.days;
    EXPECT_EQ(row.substr(c.left, 11), "It's been " + std::to_string(c.days).substr(0, 1)) << c.days;
    EXPECT_EQ(f.Attributes(21).substr((c.right - 1) * 2, 2), "1F") << c.days;
    EXPECT_EQ(f.Attributes(21).substr(c.right * 2, 4), "0707") << c.days;  // the shadow
    EXPECT_EQ(f.cursor.x, c.answer) << c.days;
    EXPECT_EQ(row.substr(c.answer - 4, 3), "R) ") << c.days;
  }
}

TEST_F(PromptRun, BatchFileRunsThroughTheCommandInterpreter) {
  host.AddFile("C:\\UTIL\\NIGHTLY.BAT", "echo");
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}}, "nightly.bat a:");
  Keys("y\r");
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(host.exec_calls.size(), 1u);
  EXPECT_EQ(host.exec_calls[0].path, "C:\\COMMAND.COM");
  EXPECT_EQ(host.exec_calls[0].params, "/C C:\\UTIL\\NIGHTLY.BAT a:");
  EXPECT_EQ(host.frames.back().Line(2).substr(0, 50), "Kelvane > C:\\COMMAND.COM /C C:\\UTIL\\NIGHTLY.BAT A:");
}

// The longest batch command line that fits is run whole.
TEST_F(PromptRun, BatchCommandLineOf255IsRun) {
  host.AddFile("C:\\UTIL\\NIGHTLY.BAT", "echo");
  // "/C C:\UTIL\NIGHTLY.BAT " is 23 characters; 232 more make 255.
  const std::string words = std::string(222, 'x') + " last-word";
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}}, "nightly.bat " + words);
  Keys("y\r");
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(host.exec_calls.size(), 1u);
  EXPECT_EQ(host.exec_calls[0].params, "/C C:\\UTIL\\NIGHTLY.BAT " + words);
  EXPECT_EQ(host.exec_calls[0].params.size(), 255u);
}

// The program in the current directory comes first; when its full name does
// not fit in 255 characters the run ends with error 5, never running the
// program of that name along PATH.
TEST_F(PromptRun, ProgramPathTooLongIsNotPassedOver) {
  const std::string deep = "C:\\" + std::string(247, 'D');
  host.AddFile(deep + "\\BACKUP.EXE", "here");
  host.SetCurrentDirectory(deep);
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}}, "backup.exe");
  const std::string before = File();
  Keys("y\r");
  EXPECT_EQ(Run(), 5);
  EXPECT_TRUE(host.exec_calls.empty());
  EXPECT_NE(host.console.find("reports \"Program path longer than 255 characters\""), std::string::npos)
      << host.console;
  EXPECT_EQ(File(), before);
}

struct FatalCase {
  const char* name;
  const char* command;
  int dos_error;  // reported by the run, for error 5
  int code;
  const char* report;
};

class FatalRun : public PromptRun, public ::testing::WithParamInterface<FatalCase> {
 protected:
  void SetUp() override {
    PromptRun::SetUp();
    host.AddFile("C:\\UTIL\\NIGHTLY.BAT", "echo");
  }
};

// A command of 246 characters for the batch file C:\UTIL\NIGHTLY.BAT.
const std::string kLongBatchCommand = "nightly.bat " + std::string(224, 'x') + " last-word";

TEST_P(FatalRun, EndsWithTheReportAndRecordsNothing) {
  const FatalCase& c = GetParam();
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}}, c.command);
  const std::string before = File();
  host.exec_error = c.dos_error;
  Keys("y\r");
  EXPECT_EQ(Run(), c.code);
  EXPECT_EQ(host.console, kBanner + "\aKelvane 2.03 Error - \n\n" + c.report);
  EXPECT_EQ(File(), before);
  EXPECT_FALSE(host.screen_open);
}

const std::string kError5 =
    "A DOS error was reported when I attempted to run the backup\n"
    "program. The DOS error code reports \"";
const std::string kError5End = "\"\n\nThis backup has not been recorded.\n";

INSTANTIATE_TEST_SUITE_P(
    Errors, FatalRun,
    ::testing::Values(
        FatalCase{"NotExecutable", "backup.txt", 0, 3,
                  "The specified backup program isn't an executable program.\n"
                  "Executable program files must end with \".COM\", \".EXE\", or\n"
                  "\".BAT\". You can fix this by running the KVCONFIG.EXE program.\n\n"
                  "The specified backup program I'm looking for is: \n\nBACKUP.TXT\n"},
        FatalCase{"NotFoundNoPathSearch", "C:\\TOOLS\\BACKUP.EXE", 0, 4,
                  "I can't find the backup program specified in the configuration\n"
                  "file. The specified program is:\n\nC:\\TOOLS\\BACKUP.EXE\n"},
        // "/C ", the batch file's path (19), a blank and 234 characters: 257,
        // more than a command line holds. Cut, the last word would be lost.
        FatalCase{"CommandLineTooLong", kLongBatchCommand.c_str(), 0, 5,
                  "A DOS error was reported when I attempted to run the backup\n"
                  "program. The DOS error code reports \"Command line longer than 255 "
                  "characters\"\n\nThis backup has not been recorded.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Error 5's report names the DOS text; the table above leaves it to this one.
TEST_F(PromptRun, EveryDosErrorText) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{2, "File not found"},
               {3, "Path not found"},
               {5, "Access denied"},
               {6, "Invalid handle"},
               {8, "Insufficient memory to run backup program."},
               {10, "Invalid environment"},
               {11, "Backup program has an invalid format"},
               {18, "No more files"},
               {31, "Undefined error"},
               {1, "Undefined error"}};
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}});
    host.exec_error = c.code;
    Keys("y\r");
    const std::string before = File();
    EXPECT_EQ(Run(), 5);
    EXPECT_EQ(host.console, kBanner + "\aKelvane 2.03 Error - \n\n" + kError5 + c.text + kError5End);
    EXPECT_EQ(File(), before);
  }
}

TEST_F(PromptRun, FailedSaveAfterTheRunSaysSoAndKeepsTheFile) {
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}});
  const std::string before = File();
  host.SetDiskSpace(20);
  Keys("y\r");
  EXPECT_EQ(Run(), kSaveFailedExit);
  EXPECT_EQ(host.exec_calls.size(), 1u);
  EXPECT_EQ(host.errors, "\aError writing output file - C:\\UTIL\\Kelvane.KVC\n");
  EXPECT_EQ(host.console.find("updated"), std::string::npos);
  EXPECT_EQ(File(), before);
  EXPECT_FALSE(host.screen_open);
}

TEST_F(PromptRun, NoTerminalSaysSoWithExitCode6) {
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}});
  host.SetTerminal(false);
  EXPECT_EQ(Run(), 6);
  EXPECT_EQ(host.console, kBanner);
  EXPECT_EQ(host.errors, "Kelvane: a backup is due, but the reminder needs a terminal to show it.\n");
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// The save after the backup program: the one new entry goes into the file as
// it stands then, under the file's lock.
TEST_F(PromptRun, SaveAfterTheRunKeepsWhatChangedMeanwhile) {
  struct Case {
    const char* name;
    const char* keys;
    std::vector<TestEntry> loaded;
    std::vector<TestEntry> meanwhile;  // what another writer left during the run
    std::vector<TestEntry> saved;      // the new entry as {..., 0, 0} is dated 20 March 10:45
  } cases[] = {
      {"settings changed", "y ", {{1, 1991, 3, 5, 14, 5}}, {{1, 1991, 3, 5, 14, 5}},
       {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 45}}},
      // Another reminder recorded set B meanwhile: this one named B too, and
      // records the backup it did, to set B, not C.
      {"another reminder was first", "y ", {{1, 1991, 3, 5, 14, 5}},
       {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 40}},
       {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 40}, {2, 1991, 3, 20, 10, 45}}},
      {"history cleared", "y ", {{1, 1991, 3, 5, 14, 5}}, {}, {{2, 1991, 3, 20, 10, 45}}},
      {"redo of an entry still last", "r ", {{1, 1991, 3, 5, 14, 5}}, {{1, 1991, 3, 5, 14, 5}},
       {{1, 1991, 3, 20, 10, 45}}},
      // The entry redone is no longer the last: the redo is a backup of its own.
      {"redo after another backup", "r ", {{1, 1991, 3, 5, 14, 5}},
       {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 40}},
       {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 40}, {1, 1991, 3, 20, 10, 45}}},
      {"full when saved", "y ", {{1, 1991, 3, 5, 14, 5}},
       {{1, 1991, 3, 1, 1, 1}, {2, 1991, 3, 2, 1, 1}, {3, 1991, 3, 3, 1, 1}, {1, 1991, 3, 4, 1, 1}, {1, 1991, 3, 5, 14, 5}},
       {{2, 1991, 3, 2, 1, 1}, {3, 1991, 3, 3, 1, 1}, {1, 1991, 3, 4, 1, 1}, {1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 45}}},
  };
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    Config(kDefaultFile, 3, 7, c.loaded);
    const std::vector<TestEntry> meanwhile = c.meanwhile;
    host.on_exec = [&meanwhile](MemoryHost& h, const MemoryHost::ExecCall&) {
      h.AddFile(kDefaultFile, ConfigFileBytes("NEW COMMAND", 3, 30, meanwhile));
      h.SetClock(DosDate{1991, 3, 20, 3}, DosTime{10, 45, 0, 0});
    };
    Keys(c.keys);
    EXPECT_EQ(Run(), 0) << c.name;
    EXPECT_EQ(File(), ConfigFileBytes("NEW COMMAND", 3, 30, c.saved)) << c.name;
    EXPECT_EQ(host.console, kBanner + "  The backup history file has been updated\n") << c.name;
  }
}

TEST_F(PromptRun, SaveAfterTheRunWhenTheFileIsGoneOrLocked) {
  // Gone: made anew from the record.
  Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}});
  host.on_exec = [](MemoryHost& h, const MemoryHost::ExecCall&) { h.RemoveFile(kDefaultFile); };
  Keys("y ");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(File(), ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 9, 30}}));

  // Made read-only meanwhile: the save fails and says so, the file is kept.
  host = MemoryHost();
  SetUp();
  Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}});
  const std::string before = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}});
  host.on_exec = [&before](MemoryHost& h, const MemoryHost::ExecCall&) {
    h.AddFile(kDefaultFile, before, /*read_only=*/true);
  };
  Keys("y ");
  EXPECT_EQ(Run(), kSaveFailedExit);
  EXPECT_EQ(File(), before);
  EXPECT_NE(host.errors.find("Error opening output file - C:\\UTIL\\Kelvane.KVC"), std::string::npos)
      << host.errors << host.console;
  EXPECT_EQ(host.console.find("has been updated"), std::string::npos);
}

TEST_F(KelvaneRun, NamesPastTheDosLimitsAreNeverCutToAnotherFile) {
  // The cut names exist, and must not be read for the names given.
  const std::string long_dir = "C:\\" + std::string(70, 'D');
  Config("C:\\WORK\\WORK-LAP.KVC", 1, 7, {{1, 1991, 3, 5, 14, 5}});
  Config("C:\\WORK\\WORK-LAPTOP.KVC", 1, 7, {{1, 1991, 3, 5, 14, 5}});
  Config(long_dir.substr(0, 67) + "\\WORK.KVC", 1, 7, {{1, 1991, 3, 5, 14, 5}});
  Config(long_dir + "\\WORK.KVC", 1, 7, {{1, 1991, 3, 5, 14, 5}});
  struct Case {
    std::string tail, named;
  } cases[] = {
      {"C:\\WORK\\WORK-LAPTOP.KVC", "C:\\WORK\\WORK-LAPTOP.KVC"},
      {"C:\\WORK\\WORK.KVCX", "C:\\WORK\\WORK.KVCX"},
      {long_dir + "\\WORK.KVC", long_dir + "\\WORK.KVC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.tail), 1) << c.tail;
    EXPECT_NE(host.console.find("\n" + c.named + "\n"), std::string::npos) << host.console;
    host.console.clear();
  }
}

}  // namespace
}  // namespace kelvane
