// Whole runs of the reminder on the in-memory host: keys scripted, clock
// fixed, files and program runs recorded.
#include "app/kelvane.h"

#include <gtest/gtest.h>

#include "app/test_config.h"
#include "platform/memory_host.h"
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

KeyStroke Key(char c) {
  switch (c) {
    case 'y': return {21, 'y'};
    case 'Y': return {21, 'Y'};
    case 'n': return {49, 'n'};
    case 'r': return {19, 'r'};
    case 'x': return {45, 'x'};
    case '\r': return {28, 13};
    case 27: return {1, 27};
    default: return {0, static_cast<uint8_t>(c)};
  }
}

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
  EXPECT_NE(host.console.find("C:\\UTIL\\AAAAAAAA.KVC"), std::string::npos);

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
