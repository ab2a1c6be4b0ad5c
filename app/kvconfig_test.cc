#include "app/kvconfig.h"

#include <gtest/gtest.h>

#include "app/block.h"
#include "app/kelvane.h"
#include "app/test_config.h"
#include "platform/terminal/key_decoder.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

const char* const kDefault = "C:\\UTIL\\Kelvane.KVC";

class Kvconfig : public ::testing::Test {
 protected:
  void SetUp() override {
    host.SetProgramPath("C:\\UTIL\\KVCONFIG");
    host.SetCurrentDirectory("C:\\WORK");
    host.AddDirectory("C:\\WORK");
    host.AddDirectory("C:\\UTIL");
    host.SetClock(DosDate{1991, 3, 8, 5}, DosTime{9, 30, 0, 0});
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "kvconfig");
    host.SetArguments(args);
    host.console.clear();
    host.errors.clear();
    return host.Run(+[] { KvconfigMain(); });
  }
  std::string File(const std::string& name = kDefault) const { return host.FileData(name).value_or("<none>"); }
  MemoryHost host;
};

TEST_F(Kvconfig, WritesTheLayoutByteForByte) {
  EXPECT_EQ(Run({"--command", "backup c:\\ a: /s", "--cycles", "3", "--days", "258"}), 0);
  EXPECT_EQ(File(), ConfigFileBytes("backup c:\\ a: /s", 3, 258, {}));
  EXPECT_EQ(File().size(), 16u + 59u);
  EXPECT_EQ(host.console, "Wrote C:\\UTIL\\Kelvane.KVC\n");

  // Changing one setting keeps the others and the history.
  host.AddFile(kDefault, ConfigFileBytes("OLD", 2, 7, {{1, 1990, 3, 15, 9, 5}}));
  EXPECT_EQ(Run({"--days", "14"}), 0);
  EXPECT_EQ(File(), ConfigFileBytes("OLD", 2, 14, {{1, 1990, 3, 15, 9, 5}}));
  EXPECT_EQ(Run({"--clear-history"}), 0);
  EXPECT_EQ(File(), ConfigFileBytes("OLD", 2, 14, {}));
}

TEST_F(Kvconfig, FileArgumentIsAHostPath) {
  EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "--command", "B", "--cycles", "1", "--days", "0"}), 0);
  EXPECT_EQ(File("C:\\WORK\\LAPTOP.KVC"), ConfigFileBytes("B", 1, 0, {}));
  EXPECT_EQ(File(), "<none>");
}

TEST_F(Kvconfig, ShowsSettingsAndHistoryAsTheScreenDoes) {
  host.AddFile(kDefault, ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 6, 0, 30}}));
  EXPECT_EQ(Run({"--show"}), 0);
  EXPECT_EQ(host.console,
            "File:           C:\\UTIL\\Kelvane.KVC\n"
            "Backup command: BACKUP\n"
            "Medium sets:    3 (A, B, C)\n"
            "Day limit:      7 days\n"
            "History:\n"
            "  1  A ...... 5 March, 1991 .......... 2:05 pm\n"
            "  2  B ...... 6 March, 1991 ......... 12:30 am\n"
            "  3  -\n"
            "  4  -\n"
            "  5  -\n");
}

TEST_F(Kvconfig, CheckAgreesWithTheReminder) {
  struct Case {
    uint16_t maxdays;
    std::vector<TestEntry> history;
    int code;
    const char* line;
  } cases[] = {
      {7, {{1, 1991, 3, 5, 14, 5}}, 0, "KELVANE OK - 3 days since the last backup, within the 7 day limit\n"},
      {3, {{1, 1991, 3, 5, 14, 5}}, 0, "KELVANE OK - 3 days since the last backup, within the 3 day limit\n"},
      {2, {{1, 1991, 3, 5, 14, 5}}, 1, "KELVANE WARNING - 3 days since the last backup, past the 2 day limit\n"},
      {0, {{1, 1991, 3, 8, 8, 0}}, 1, "KELVANE WARNING - 0 days since the last backup; the limit 0 asks at every start\n"},
      {7, {}, 1, "KELVANE WARNING - no backup is recorded\n"},
  };
  for (const Case& c : cases) {
    host.AddFile(kDefault, ConfigFileBytes("BACKUP", 1, c.maxdays, c.history));
    EXPECT_EQ(Run({"--check"}), c.code) << c.line;
    EXPECT_EQ(host.console.substr(0, host.console.find(" | ")) + "\n", c.line);
    // The reminder on the same file: the note exactly when --check says OK.
    MemoryHost reminder;
    reminder.SetProgramPath("C:\\UTIL\\KELVANE.EXE");
    reminder.SetClock(DosDate{1991, 3, 8, 5}, DosTime{9, 30, 0, 0});
    reminder.AddFile(kDefault, *host.FileData(kDefault));
    reminder.QueueKey(KeyForChar('n'));
    EXPECT_EQ(reminder.Run(+[] { KelvaneMain(); }), 0);
    EXPECT_EQ(reminder.screen_opens == 0, c.code == 0) << c.line;
  }
}

TEST_F(Kvconfig, BadInputIsRefusedAndTheFileUntouched) {
  const std::string good = ConfigFileBytes("BACKUP", 2, 7, {{1, 1991, 3, 5, 14, 5}});
  host.AddFile(kDefault, good);
  host.AddFile("C:\\WORK\\PHOTO.JPG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, 'x'));
  host.AddFile("C:\\WORK\\SHORT.KVC", good.substr(0, 40));
  host.AddFile("C:\\WORK\\ODD.KVC", ConfigFileBytes("B", 1, 7, {{1, 1991, 13, 5, 14, 5}}));
  host.AddFile("C:\\WORK\\PROFILE", "export PATH=$HOME/bin:$PATH\n", false, /*hidden=*/true);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"--cycles", "0"}, 2, "the number of medium sets must be a whole number from 1 to 5"},
      {{"--cycles", "6"}, 2, "the number of medium sets must be a whole number from 1 to 5"},
      {{"--cycles", "2x"}, 2, "the number of medium sets must be a whole number from 1 to 5"},
      {{"--days", "65536"}, 2, "the day limit must be a whole number from 0 to 65535"},
      {{"--days", "-1"}, 2, "the day limit must be a whole number from 0 to 65535"},
      {{"--days"}, 2, "--days needs a value"},
      {{"--command", std::string(255, 'a')}, 2, "the backup command has 255 characters; at most 254 fit in the file"},
      {{"--command", std::string("a\0b", 3)}, 2, "the backup command holds a 0 byte, which would end it in the file"},
      {{"--command", "a\x1b[31mb"}, 2, "the backup command holds a control character"},
      {{"--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"a.kvc", "b.kvc"}, 2, "only one FILE may be given"},
      {{"--show", "--days", "3"}, 2, "--show, --check and --metrics change nothing; give them alone"},
      {{"C:\\WORK\\PHOTO.JPG", "--days", "3"}, 3, "C:\\WORK\\PHOTO.JPG is not a Kelvane configuration file"},
      {{"C:\\WORK\\SHORT.KVC", "--show"}, 3, "C:\\WORK\\SHORT.KVC is not a Kelvane configuration file"},
      {{"C:\\WORK\\ODD.KVC", "--show"}, 3, "C:\\WORK\\ODD.KVC is not a Kelvane configuration file"},
      {{"C:\\WORK\\PROFILE", "--show"}, 3, "C:\\WORK\\PROFILE is not a Kelvane configuration file"},
      {{"C:\\WORK", "--show"}, 3, "cannot read C:\\WORK"},
      {{"--command", ""}, 2, "a backup command is needed"},
      {{"C:\\WORK\\NEW.KVC", "--days", "3"}, 2, "C:\\WORK\\NEW.KVC does not exist yet; give --command to create it"},
      {{"C:\\WORK\\NONE.KVC", "--show"}, 3, "C:\\WORK\\NONE.KVC does not exist"},
      {{"C:\\NODIR\\X.KVC", "--command", "B"}, kSaveFailedExit, "Error opening output file - C:\\NODIR\\X.KVC"},
      {{}, 2, "standard input is not a terminal, so there is no one to ask"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.message;
    EXPECT_NE(host.errors.find(c.message), std::string::npos) << c.message << " | " << host.errors;
    EXPECT_EQ(std::count(host.errors.begin(), host.errors.end(), '\n'), 1) << host.errors;
    EXPECT_EQ(File(), good);
  }
  EXPECT_EQ(host.FileData("C:\\WORK\\NEW.KVC"), std::nullopt);
  EXPECT_EQ(host.FileData("C:\\WORK\\PROFILE"), "export PATH=$HOME/bin:$PATH\n");
}

TEST_F(Kvconfig, DialogueAsksEachSettingWithItsDefault) {
  host.AddFile(kDefault, ConfigFileBytes("OLD", 2, 7, {{1, 1991, 3, 5, 14, 5}}));
  host.SetInputIsTerminal(true);
  for (const char* line : {"", "9", "3", "x", "30"}) host.QueueInputLine(line);
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(host.console,
            "Kelvane configuration file C:\\UTIL\\Kelvane.KVC\n"
            "The recorded backups are kept:\n"
            "  1  A ...... 5 March, 1991 .......... 2:05 pm\n"
            "Backup command (program and parameters) [OLD]: "
            "Number of medium sets, 1 to 5 [2]: "
            "  Sorry: the number of medium sets must be a whole number from 1 to 5.\n"
            "Number of medium sets, 1 to 5 [2]: "
            "Day limit, 0 to 65535 (0: remind at every start) [7]: "
            "  Sorry: the day limit must be a whole number from 0 to 65535.\n"
            "Day limit, 0 to 65535 (0: remind at every start) [7]: "
            "Wrote C:\\UTIL\\Kelvane.KVC\n");
  EXPECT_EQ(File(), ConfigFileBytes("OLD", 3, 30, {{1, 1991, 3, 5, 14, 5}}));

  // A new file needs a command; input that ends writes nothing.
  host.RemoveFile(kDefault);
  host.QueueInputLine("");
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(host.console.find("Sorry: a backup command is needed."), std::string::npos);
  EXPECT_NE(host.errors.find("the input ended; nothing was written"), std::string::npos);
  EXPECT_EQ(File(), "<none>");
}

TEST_F(Kvconfig, RoundTripWithTheReminder) {
  host.AddFile("C:\\UTIL\\BACKUP.EXE", "program");
  ASSERT_EQ(Run({"--command", "backup", "--cycles", "2", "--days", "1"}), 0);
  // The reminder reads it, the history is empty so it asks; Y and a key run it.
  MemoryHost reminder;
  reminder.SetProgramPath("C:\\UTIL\\KELVANE.EXE");
  reminder.SetCurrentDirectory("C:\\UTIL");
  reminder.SetClock(DosDate{1991, 3, 8, 5}, DosTime{21, 15, 0, 0});
  reminder.AddFile("C:\\UTIL\\BACKUP.EXE", "program");
  reminder.AddFile(kDefault, File());
  reminder.QueueKeys({KeyForChar('y'), KeyForChar('\r')});
  ASSERT_EQ(reminder.Run(+[] { KelvaneMain(); }), 0);
  ASSERT_EQ(reminder.exec_calls.size(), 1u);
  host.AddFile(kDefault, *reminder.FileData(kDefault));
  EXPECT_EQ(Run({"--show"}), 0);
  EXPECT_NE(host.console.find("Backup command: backup\n"), std::string::npos);  // case kept
  EXPECT_NE(host.console.find("  1  A ...... 8 March, 1991 .......... 9:15 pm\n"), std::string::npos)
      << host.console;
}

TEST_F(Kvconfig, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(host.console.rfind("Usage: kvconfig [FILE]", 0), 0u);
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(host.console, "kvconfig (Kelvane) 2.03\n");
}

TEST_F(Kvconfig, ExactlyTheFileExaminedIsShownCheckedAndChanged) {
  const std::string kept = ConfigFileBytes("BACKUP", 2, 7, {{1, 1991, 3, 5, 14, 5}});
  // Hidden and read-only files are read; only their change is refused, and
  // why: the reminder would not read a hidden one, a read-only one cannot be
  // written.
  host.AddFile("C:\\WORK\\.KV.KVC", kept, false, /*hidden=*/true);
  host.AddFile("C:\\WORK\\RO.KVC", kept, /*read_only=*/true);
  for (const char* name : {"C:\\WORK\\.KV.KVC", "C:\\WORK\\RO.KVC"}) {
    EXPECT_EQ(Run({name, "--show"}), 0) << name;
    EXPECT_NE(host.console.find("Backup command: BACKUP\n"), std::string::npos) << name;
    EXPECT_NE(host.console.find("  1  A ...... 5 March, 1991"), std::string::npos) << name;
    EXPECT_EQ(Run({name, "--check"}), 0) << name;
    EXPECT_EQ(host.console,
              "KELVANE OK - 3 days since the last backup, within the 7 day limit | days_since_backup=3;7;;0 "
              "entries=1;;;0;5\n");
  }
  EXPECT_EQ(Run({"C:\\WORK\\.KV.KVC", "--days", "14"}), 2);
  EXPECT_NE(host.errors.find("which hides it from Kelvane"), std::string::npos) << host.errors;
  EXPECT_EQ(Run({"C:\\WORK\\RO.KVC", "--days", "14"}), kSaveFailedExit);
  EXPECT_EQ(host.errors, "\aError opening output file - C:\\WORK\\RO.KVC\n");
  EXPECT_EQ(File("C:\\WORK\\.KV.KVC"), kept);
  EXPECT_EQ(File("C:\\WORK\\RO.KVC"), kept);
}

TEST_F(Kvconfig, NamesTheReminderWouldNotLeadBackToAreRefused) {
  host.AddFile("C:\\WORK\\WORK-LAP.KVC", ConfigFileBytes("OTHER", 1, 7, {}));
  const std::string long_dir = "C:\\" + std::string(70, 'D');
  struct Case {
    std::string file;
    const char* why;
  } cases[] = {
      {"C:\\WORK\\WORK-LAPTOP.KVC", "is longer than Kelvane's DOS names allow"},
      {"C:\\WORK\\WORK.KVCX", "is longer than Kelvane's DOS names allow"},
      {long_dir + "\\WORK.KVC", "is longer than Kelvane's DOS names allow"},
      {"C:\\WORK\\WORK", "has no extension, and Kelvane would read WORK.KVC instead"},
      {"WORK.KVC", "has no directory, and Kelvane would look for it beside the program, in C:\\UTIL\\"},
      {"C:\\WORK\\MY WORK.KVC", "holds a blank"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run({c.file, "--command", "B"}), 2) << c.file;
    EXPECT_NE(host.errors.find(c.file + " " + c.why), std::string::npos) << host.errors;
    EXPECT_EQ(std::count(host.errors.begin(), host.errors.end(), '\n'), 1) << host.errors;
  }
  EXPECT_EQ(File("C:\\WORK\\WORK-LAP.KVC"), ConfigFileBytes("OTHER", 1, 7, {}));
  EXPECT_EQ(File("C:\\WORK\\WORK-LAPTOP.KVC"), "<none>");
  // Beside the program a name needs no directory.
  host.SetCurrentDirectory("C:\\UTIL");
  EXPECT_EQ(Run({"WORK.KVC", "--command", "B"}), 0);
  EXPECT_EQ(File("C:\\UTIL\\WORK.KVC"), ConfigFileBytes("B", 1, 0, {}));
}

TEST_F(Kvconfig, TheLayoutCheckAcceptsWhatTheReminderReads) {
  const std::string entry_ok = ConfigFileBytes("B", 1, 7, {{1, 1991, 3, 31, 23, 59}});
  auto with_entry = [](uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi) {
    return ConfigFileBytes("B", 1, 7, {{1, y, mo, d, h, mi}});
  };
  std::string empty_entry_with_fields = ConfigFileBytes("B", 1, 7, {{1, 1991, 3, 5, 14, 5}});
  empty_entry_with_fields[2 + 4 + 11 + 3] = 9;  // entry 2: NUMBER 0, a month of 9 left behind
  std::string command_255 = std::string(255, 'c') + ConfigFileBytes("", 1, 7, {});
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"a real date", entry_ok, true},
      {"bytes after the fifth entry", entry_ok + "trailing bytes", true},
      {"an empty entry holding old fields", empty_entry_with_fields, true},
      {"day 0", with_entry(1991, 3, 0, 9, 5), false},
      {"day 32", with_entry(1991, 3, 32, 9, 5), false},
      {"day 1", with_entry(1991, 3, 1, 9, 5), true},
      {"month 13", with_entry(1991, 13, 5, 9, 5), false},
      {"hour 24", with_entry(1991, 3, 5, 24, 5), false},
      {"minute 60", with_entry(1991, 3, 5, 9, 60), false},
      {"year 1582", with_entry(1582, 3, 5, 9, 5), false},
      {"cut short", entry_ok.substr(0, entry_ok.size() - 1), false},
      {"no 0 byte", "export PATH=$HOME/bin:$PATH\n" + std::string(300, '#'), false},
      {"a command of 255 characters", command_255, false},
  };
  for (const Case& c : cases) {
    host.AddFile("C:\\WORK\\T.KVC", c.bytes);
    EXPECT_EQ(Run({"C:\\WORK\\T.KVC", "--days", "9"}), c.accepted ? 0 : 3) << c.what << host.errors;
    if (c.accepted) {
      // Rewritten faithfully: the same record, only the limit changed, and
      // kvconfig takes its own result again.
      std::string expected = c.bytes.substr(0, c.bytes.find('\0') + 59);
      expected[expected.find('\0') + 3] = 9;
      EXPECT_EQ(File("C:\\WORK\\T.KVC"), expected) << c.what;
      EXPECT_EQ(Run({"C:\\WORK\\T.KVC", "--check"}), 0) << c.what << host.errors;
    } else {
      EXPECT_EQ(File("C:\\WORK\\T.KVC"), c.bytes) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelvane
