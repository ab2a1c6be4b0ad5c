// Whole runs of the reminder, from start-up to the due test: the note, the
// configuration file's name and the errors found before the screen.
#include "app/kelvane_run_test.h"

#include <gtest/gtest.h>

#include "screen/screen1.h"

namespace kelvane {
namespace {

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

// Console text that cannot be written ends the run at that write, with the
// run-time error: nothing shown after it, no screen taken, nothing run or
// recorded, whatever the run was about to do.
TEST_F(KelvaneRun, AFailedConsoleWriteEndsTheRunAtTheBanner) {
  const std::string kvc = "C:\\WORK\\DUE.KVC";
  for (const char* tail : {"DUE.KVC /F", "DUE.KVC", "NOTHERE.KVC"}) {
    host = MemoryHost();
    SetUp();
    Config(kvc, 1, 7, {{1, 1991, 3, 5, 14, 5}});
    const std::string before = *host.FileData(kvc);
    host.console_fails = true;
    host.QueueKeys({Key('y'), Key(' ')});
    EXPECT_EQ(Run(tail), 29) << tail;
    EXPECT_EQ(host.errors, "Runtime error 29\n") << tail;
    EXPECT_EQ(host.console, "") << tail;
    EXPECT_EQ(host.screen_opens, 0) << tail;
    EXPECT_TRUE(host.exec_calls.empty()) << tail;
    EXPECT_EQ(*host.FileData(kvc), before) << tail;
  }
}

// The count of days is kept in 16 bits read as a signed number: a backup
// more than 65535 days back wraps round, and a wrapped count past 32767 is
// negative and so counts 0.
TEST_F(KelvaneRun, ElapsedDaysWrapAt16Bits) {
  struct Case {
    TestEntry last;  // days before 1 January 2000
    const char* note;
    // clang-format off
  } cases[] = {
      {{1, 1820, 7, 24, 0, 0}, "  3 days since"},       // 65539 days: low 16 bits 3
      {{1, 1711, 1, 20, 0, 0}, "  0 days since"},       // 105536: 40000, negative
      {{1, 1910, 4, 15, 0, 0}, "  0 days since"},       // 32768: negative
      {{1, 1910, 4, 16, 0, 0}, nullptr},                // 32767: due
  };
  // clang-format on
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

// An installed copy says where its user's file belongs; one with no folder
// of its own says why there is none.
TEST_F(KelvaneRun, Error2SaysWhereTheDefaultFileBelongs) {
  const std::string head = kBanner +
                           "\aKelvane 2.03 Error - \n"
                           "\n"
                           "You did not specify a configuration file on the\n";
  struct {
    OwnFolder folder;
    std::string lines;
  } cases[] = {
      {{OwnFolder::Kind::kUsers, "/home/ann/.config/kelvane", ""},
       "command line, and the default configuration file\n"
       "Kelvane.KVC isn't in your configuration folder:\n"
       "\n"
       "/home/ann/.config/kelvane\n"
       "\n"
       "To create it there, run kvconfig.\n"
       "\n"},
      {{OwnFolder::Kind::kNone, "", "no home folder can be told"},
       "command line, and there can be no default\n"
       "configuration file: no home folder can be told.\n"
       "Name a configuration file on the command line.\n"
       "\n"},
  };
  for (const auto& c : cases) {
    host = MemoryHost();
    SetUp();
    host.SetProgramFolder(c.folder);
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(host.console, head + c.lines);
  }
}

// With no folder of its own, nothing stands in for it: not the current
// directory, not the root.
TEST_F(KelvaneRun, WithoutAFolderOfItsOwnNoNameLeadsThere) {
  for (const char* f : {"C:\\WORK\\KELVANE.KVC", "C:\\KELVANE.KVC", "C:\\WORK\\W.KVC", "C:\\W.KVC"})
    Config(f, 1, 7, {{1, 1991, 3, 5, 0, 0}});
  host.SetProgramPath("");
  host.SetProgramFolder({OwnFolder::Kind::kNone, "", "no home"});
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Run("w /f"), 1);
  EXPECT_NE(host.console.find("I was looking for was:\n\nW.KVC\n"), std::string::npos) << host.console;
  EXPECT_EQ(Run(".\\w"), 0);  // a name with its directory is found as ever
  EXPECT_NE(host.console.find("3 days since"), std::string::npos) << host.console;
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

TEST_F(KelvaneRun, InARemovedFolderARelativeNameIsError1NeverTheRoot) {
  Config("C:\\W.KVC", 1, 7, {{1, 1991, 3, 5, 0, 0}});
  Config("C:\\UTIL\\W.KVC", 1, 7, {{1, 1991, 3, 6, 0, 0}});
  host.SetCurrentDirectory("");  // gone
  EXPECT_EQ(Run(".\\w.kvc"), 1);
  EXPECT_NE(host.console.find("I was looking for was:\n\n.\\W.KVC\n"), std::string::npos) << host.console;
  EXPECT_EQ(Run("w"), 0);  // beside the program, as always
  EXPECT_NE(host.console.find("2 days since"), std::string::npos) << host.console;
}

TEST_F(KelvaneRun, ConfigurationNamesAreCompletedAndLookedUp) {
  struct Case {
    const char* tail;
    const char* file;  // the file that must be used
    // clang-format off
  } cases[] = {
      {"", kDefaultFile},
      {"work", "C:\\UTIL\\WORK.KVC"},                  // the program's directory
      {"sub\\work", "C:\\WORK\\SUB\\WORK.KVC"},         // relative: the current one
      {"C:\\HOME\\USER\\WORK.KVC", "C:\\HOME\\USER\\WORK.KVC"},
      {"first second", "C:\\UTIL\\SECOND.KVC"},         // the last name wins
      {"dotted.", "C:\\UTIL\\DOTTED."},                 // the dot stays, no .KVC
  };
  // clang-format on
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
  // Found, but not opened for writing too, as DOS opens it: the host says why.
  EXPECT_EQ(host.console, kBanner + "\aCan't find C:\\UTIL\\Kelvane.KVC\nThe file is read-only\n");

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
