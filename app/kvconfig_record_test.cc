// Whole runs of kvconfig: which files it takes for configuration files and
// which names it refuses because the reminder would not read them.
#include "app/kvconfig_test.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/block.h"

namespace kelvane {
namespace {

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
  EXPECT_EQ(host.errors, "\aError opening output file - C:\\WORK\\RO.KVC (The file is read-only)\n");
  EXPECT_EQ(File("C:\\WORK\\.KV.KVC"), kept);
  EXPECT_EQ(File("C:\\WORK\\RO.KVC"), kept);
  // What is hidden is the host's to say: here a leading dot hides nothing.
  host.AddFile("C:\\WORK\\.KVC", kept);
  EXPECT_EQ(Run({"C:\\WORK\\.KVC", "--days", "14"}), 0) << host.errors;
  EXPECT_EQ(File("C:\\WORK\\.KVC"), ConfigFileBytes("BACKUP", 2, 14, {{1, 1991, 3, 5, 14, 5}}));
}

TEST_F(Kvconfig, NamesTheReminderWouldNotLeadBackToAreRefused) {
  // This is what WORK-LAPTOP.KVC becomes when cut to 8 characters. It must keep its bytes, which
  // shows that the long name did not reach it.
  host.AddFile("C:\\WORK\\WORK-LAP.KVC", ConfigFileBytes("OTHER", 1, 7, {}));
  // 73 characters, over the 67 a directory may have, though WORK.KVC itself fits.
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
      // The reminder takes a word whose only '/' leads it for a switch.
      {"/W.KVC", "would be a switch (as /F is) for Kelvane, not a file; name it with another '/', as /./W.KVC"},
      {"/f", "would be a switch"},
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
  // The same word was refused above from another directory. With no --cycles or --days given, the
  // new file gets 1 set and a limit of 0.
  EXPECT_EQ(Run({"WORK.KVC", "--command", "B"}), 0);
  EXPECT_EQ(File("C:\\UTIL\\WORK.KVC"), ConfigFileBytes("B", 1, 0, {}));
}

// With no folder of its own (an installed copy whose user has no home)
// there is no default file: nothing is read or written in the current
// directory, nor anywhere else, in its stead.
TEST_F(Kvconfig, WithoutAFolderOfItsOwnThereIsNoDefaultFile) {
  const std::string kept = ConfigFileBytes("BACKUP", 1, 7, {{1, 1991, 3, 5, 14, 5}});
  host.AddFile("C:\\WORK\\Kelvane.KVC", kept);
  host.SetProgramPath("");
  host.SetProgramFolder({OwnFolder::Kind::kNone, "", "no home folder can be told"});
  const std::string none = "there is no default file: no home folder can be told; name the FILE";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{"--command", "B", "--cycles", "1", "--days", "7"}, 2, none},
      {{"--days", "3"}, 2, none},
      {{"--show"}, 3, none},
      {{"--metrics"}, 3, none},
      {{"work.kvc", "--days", "3"},
       2,
       "work.kvc has no directory, and Kelvane has no folder of its own to look for it in (no home folder can be "
       "told); give its directory (./work.kvc)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.message;
    EXPECT_EQ(host.errors, "kvconfig: " + c.message + "\n");
    EXPECT_EQ(host.console, "");
  }
  EXPECT_EQ(Run({"--check"}), 3);
  EXPECT_EQ(host.console,
            "KELVANE UNKNOWN - there is no default file: no home folder can be told, name the FILE\n");
  EXPECT_EQ(File("C:\\WORK\\Kelvane.KVC"), kept);
  EXPECT_EQ(File("C:\\Kelvane.KVC"), "<none>");
  // A FILE with its directory is written as ever.
  EXPECT_EQ(Run({".\\work.kvc", "--command", "B"}), 0) << host.errors;
  EXPECT_EQ(File("C:\\WORK\\WORK.KVC"), ConfigFileBytes("B", 1, 0, {}));
}

TEST_F(Kvconfig, ANameTooLongForDosIsNeverReadCut) {
  // Cut at 255 characters the name would be that of the decoy beside it.
  const std::string dir = "C:\\" + std::string(245, 'D');
  const std::string name = dir + "\\WORK.KVC";  // 256 characters
  const std::string decoy = ConfigFileBytes("DECOY", 1, 7, {{1, 1991, 3, 7, 14, 5}});
  host.AddDirectory(dir);
  // The decoy's name lacks the last 2 characters and so ends in WORK.K. Its command, DECOY, would
  // turn up in the output if a cut name were read.
  host.AddFile(name.substr(0, 255), decoy);
  host.AddFile(name, ConfigFileBytes("REAL", 1, 7, {{1, 1991, 3, 7, 14, 5}}));
  const std::string why = name + " is longer than the 255 characters of a DOS name";
  EXPECT_EQ(Run({name, "--check"}), 3);
  EXPECT_EQ(host.console, "KELVANE UNKNOWN - " + why + ", so it cannot be named to Kelvane\n");
  EXPECT_EQ(Run({name, "--show"}), 3);
  EXPECT_NE(host.errors.find(why), std::string::npos) << host.errors;
  EXPECT_EQ(host.console.find("DECOY"), std::string::npos) << host.console;
  EXPECT_EQ(Run({name, "--metrics"}), 3);
  // The label doubles each backslash, so the expected text is put together from the drive, the 245
  // letters and the file name. The value is 0 because the file could not be looked at.
  EXPECT_NE(host.console.find("kelvane_config_readable{path=\"" + std::string(dir.substr(0, 2)) + "\\\\" +
                              std::string(245, 'D') + "\\\\WORK.KVC\"} 0"),
            std::string::npos)
      << host.console;
  EXPECT_EQ(Run({name, "--days", "9"}), 2);
  EXPECT_EQ(File(name.substr(0, 255)), decoy);
}

TEST_F(Kvconfig, InARemovedFolderARelativeNameNamesNoFile) {
  // The host tells a current directory that is gone as "".
  const std::string root = ConfigFileBytes("ROOT", 1, 7, {{1, 1991, 3, 5, 14, 5}});
  // This is the file .\W.KVC would reach if the empty current directory were taken for the root,
  // so its bytes show whether that happened.
  host.AddFile("C:\\W.KVC", root);
  host.SetCurrentDirectory("");
  const char* const why = ".\\W.KVC is relative to the current directory, which no longer exists";
  struct Case {
    std::vector<std::string> args;
    // A change refuses the name as bad usage, 2, while a look that fails gives 3. --check puts its
    // verdict on standard output; the other three runs write to standard error.
    int exit;
    bool on_stdout;
  } cases[] = {
      {{".\\W.KVC", "--days", "9"}, 2, false},
      {{".\\W.KVC", "--command", "NEW", "--cycles", "2", "--days", "9"}, 2, false},
      {{".\\W.KVC", "--show"}, 3, false},
      {{".\\W.KVC", "--check"}, 3, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.exit) << c.args[1];
    EXPECT_NE((c.on_stdout ? host.console : host.errors).find(why), std::string::npos)
        << c.args[1] << host.errors << host.console;
  }
  EXPECT_EQ(File("C:\\W.KVC"), root);
  // A whole path still works.
  EXPECT_EQ(Run({"C:\\W.KVC", "--days", "9"}), 0) << host.errors;
  EXPECT_EQ(File("C:\\W.KVC"), ConfigFileBytes("ROOT", 1, 9, {{1, 1991, 3, 5, 14, 5}}));
}

TEST_F(Kvconfig, TheLayoutCheckAcceptsWhatTheReminderReads) {
  const std::string entry_ok = ConfigFileBytes("B", 1, 7, {{1, 1991, 3, 31, 23, 59}});
  auto with_entry = [](uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi) {
    return ConfigFileBytes("B", 1, 7, {{1, y, mo, d, h, mi}});
  };
  std::string empty_entry_with_fields = ConfigFileBytes("B", 1, 7, {{1, 1991, 3, 5, 14, 5}});
  empty_entry_with_fields[2 + 4 + 11 + 3] = 9;  // entry 2: NUMBER 0, a month of 9 left behind
  const std::string gap_with_fields =
      ConfigFileBytes("B", 2, 7, {{1, 1991, 3, 5, 14, 5}, {0, 1990, 1, 2, 3, 4}, {2, 1991, 3, 6, 9, 0}});
  std::string command_255 = std::string(255, 'c') + ConfigFileBytes("", 1, 7, {});
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
    std::string written = "";  // "": the same record with the limit changed
  } cases[] = {
      {"a real date", entry_ok, true},
      {"bytes after the fifth entry", entry_ok + "trailing bytes", true},
      // An empty entry is written as zeros, its old fields not written back.
      {"an empty entry holding old fields", empty_entry_with_fields, true,
       ConfigFileBytes("B", 1, 9, {{1, 1991, 3, 5, 14, 5}})},
      {"an empty entry between used ones holding old fields", gap_with_fields, true,
       ConfigFileBytes("B", 2, 9, {{1, 1991, 3, 5, 14, 5}, {}, {2, 1991, 3, 6, 9, 0}})},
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
      if (!c.written.empty()) expected = c.written;
      EXPECT_EQ(File("C:\\WORK\\T.KVC"), expected) << c.what;
      EXPECT_EQ(Run({"C:\\WORK\\T.KVC", "--check"}), 0) << c.what << host.errors;
    } else {
      EXPECT_EQ(File("C:\\WORK\\T.KVC"), c.bytes) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// A name holding what a terminal acts on is written with those bytes as
// \xHH wherever kvconfig names it: --show, --check, messages.
TEST_F(Kvconfig, NamesReachNoTerminalRaw) {
  const std::string kept = ConfigFileBytes("BACKUP", 2, 7, {{1, 1991, 3, 5, 14, 5}});
  const std::string name = "C:\\WORK\\T\x1B]2;X\a.KVC", shown = "C:\\WORK\\T\\x1B]2;X\\x07.KVC";
  const std::string missing = "C:\\WORK\\\x1B[2J\x7F\xC2\x9B.KVC",
                    missing_shown = "C:\\WORK\\\\x1B[2J\\x7F\\xC2\\x9B.KVC";
  host.AddFile(name, kept);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // what standard output and standard error hold
  } cases[] = {
      {{name, "--show"}, 0, "File:           " + shown + "\n"},
      {{name, "--days", "9"}, 2, "kvconfig: " + shown + " holds a blank"},
      {{missing, "--check"}, 3, "KELVANE UNKNOWN - " + missing_shown + " does not exist\n"},
      {{missing, "--command", "B"}, 2, "kvconfig: " + missing_shown + " holds a blank"},
      {{missing, "--show"}, 3, "kvconfig: " + missing_shown + " does not exist\n"},
      {{"--frobnicate\x1B[2J"}, 2, "unknown option --frobnicate\\x1B[2J"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.out;
    const std::string written = host.console + host.errors;
    EXPECT_NE(written.find(c.out), std::string::npos) << written;
    for (char raw : {'\x1B', '\x07', '\x7F'}) EXPECT_EQ(written.find(raw), std::string::npos) << written;
  }
}

}  // namespace
}  // namespace kelvane
