// Whole runs of kvconfig: the backup program as the user names it, stored
// in the form the reminder runs, or refused with what to write.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/kvconfig_test.h"

namespace kelvane {
namespace {

TEST_F(Kvconfig, TheBackupProgramIsStoredAsTheReminderFindsItOrRefused) {
  host.AddFile("C:\\TOOLS\\BK.EXE", "program");
  host.AddFile("C:\\TOOLS\\RUN.BAT", "script");
  host.AddFile("C:\\TOOLS\\SAVE.SH", "script");
  host.AddFile("C:\\TOOLS\\TWO", "a file without an extension");
  host.AddFile("C:\\TOOLS\\TWO.COM", "what the reminder would run for TWO");
  host.AddFile("C:\\WORK\\BIN\\BK.EXE", "program");
  struct Case {
    std::string typed;
    std::string stored;  // "" where refused
    std::string why;
  } cases[] = {
      // Along PATH where the reminder runs: taken as it is.
      {"restic backup /home", "restic backup /home", ""},
      {"  borg create", "borg create", ""},  // no program in front of a blank
      {"C:\\TOOLS\\BK.EXE /S", "C:\\TOOLS\\BK.EXE /S", ""},
      {"C:\\TOOLS\\BK", "C:\\TOOLS\\BK", ""},  // found with .EXE added, as DOS does
      {"C:\\TOOLS\\RUN.BAT a", "C:\\TOOLS\\RUN.BAT a", ""},
      // Relative to where kvconfig runs, made whole: the reminder may start
      // anywhere.
      {"BIN\\BK.EXE", "C:\\WORK\\BIN\\BK.EXE", ""},
      {"\\TOOLS\\BK.EXE", "C:\\TOOLS\\BK.EXE", ""},
      {"..\\TOOLS\\BK.EXE -v", "C:\\TOOLS\\BK.EXE -v", ""},
      {"C:\\TOOLS\\SAVE.SH", "", "C:\\TOOLS\\SAVE.SH is not a name Kelvane runs"},
      {"save.sh", "", "save.sh is not a name Kelvane runs"},
      {"C:\\TOOLS\\NONE.EXE", "", "C:\\TOOLS\\NONE.EXE is no program that Kelvane finds there"},
      {"C:\\TOOLS\\NONE", "", "C:\\TOOLS\\NONE is no program that Kelvane finds there"},
      {"D:\\BK.EXE", "", "D:\\BK.EXE is no program that Kelvane finds there"},
      {"C:\\TOOLS\\TWO", "", "Kelvane would run C:\\TOOLS\\TWO.COM for C:\\TOOLS\\TWO, not C:\\TOOLS\\TWO"},
      {"   ", "", "a backup command is needed"},
  };
  for (const Case& c : cases) {
    host.RemoveFile(kDefault);
    EXPECT_EQ(Run({"--command", c.typed}), c.stored.empty() ? 2 : 0) << c.typed << " | " << host.errors;
    if (c.stored.empty()) {
      EXPECT_NE(host.errors.find("kvconfig: " + c.why), std::string::npos) << c.typed << " | " << host.errors;
      EXPECT_EQ(std::count(host.errors.begin(), host.errors.end(), '\n'), 1) << host.errors;
      EXPECT_EQ(File(), "<none>");
    } else {
      EXPECT_EQ(File(), ConfigFileBytes(c.stored, 1, 0, {})) << c.typed;
    }
  }
  // In a folder that was removed, a relative program leads nowhere.
  host.SetCurrentDirectory("");
  EXPECT_EQ(Run({"C:\\UTIL\\W.KVC", "--command", "BIN\\BK.EXE"}), 2);
  EXPECT_NE(host.errors.find("BIN\\BK.EXE is relative to the current directory, which no longer exists"),
            std::string::npos)
      << host.errors;
}

TEST_F(Kvconfig, TheDialogueTakesTheProgramAsTheOptionDoes) {
  host.AddFile("C:\\WORK\\BIN\\BK.EXE", "program");
  host.SetInputIsTerminal(true);
  for (const char* line : {"C:\\NONE\\BK.EXE", "BIN\\BK.EXE /S", "2", "7"}) host.QueueInputLine(line);
  EXPECT_EQ(Run({}), 0) << host.errors;
  EXPECT_NE(host.console.find("  Sorry: C:\\NONE\\BK.EXE is no program that Kelvane finds there"),
            std::string::npos)
      << host.console;
  EXPECT_EQ(File(), ConfigFileBytes("C:\\WORK\\BIN\\BK.EXE /S", 2, 7, {}));
}

}  // namespace
}  // namespace kelvane
