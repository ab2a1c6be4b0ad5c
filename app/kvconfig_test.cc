// Whole runs of kvconfig on the in-memory host: its options, --show, the
// dialogue and the locked update, each checked against the file's bytes.
#include "app/kvconfig_test.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/block.h"
#include "app/kelvane.h"
#include "platform/dos/pc_keys.h"

namespace kelvane {
namespace {

TEST_F(Kvconfig, WritesTheLayoutByteForByte) {
  // The day limit 258 is 1 * 256 + 2, so both of its bytes are used and differ; a lost or swapped
  // byte would show in the comparison with the file.
  EXPECT_EQ(Run({"--command", "backup c:\\ a: /s", "--cycles", "3", "--days", "258"}), 0);
  EXPECT_EQ(File(), ConfigFileBytes("backup c:\\ a: /s", 3, 258, {}));
  EXPECT_EQ(File().size(), 16u + 59u);
  EXPECT_EQ(host.console, "Wrote C:\\UTIL\\Kelvane.KVC\n");

  // Changing one setting keeps the others and the history.
  host.AddFile(kDefault, ConfigFileBytes("OLD", 2, 7, {{1, 1990, 3, 15, 9, 5}}));
  // Without --command this needs a file that is already there, since the command, the sets and the
  // history are taken from it.
  EXPECT_EQ(Run({"--days", "14"}), 0);
  EXPECT_EQ(File(), ConfigFileBytes("OLD", 2, 14, {{1, 1990, 3, 15, 9, 5}}));
  // The limit stays at the 14 written by the run before, so only the history is emptied.
  EXPECT_EQ(Run({"--clear-history"}), 0);
  EXPECT_EQ(File(), ConfigFileBytes("OLD", 2, 14, {}));
}

// A number is taken by its value, whatever its leading zeros.
TEST_F(Kvconfig, NumbersAreTakenByTheirValue) {
  struct Case {
    const char* cycles;
    const char* days;
    uint8_t want_cycles;
    uint16_t want_days;
  } cases[] = {
      {"2", "07", 2, 7},
      {"002", "0000007", 2, 7},
      {"0000000005", "00000000000065535", 5, 65535},
      {"1", "0000000", 1, 0},
  };
  for (const Case& c : cases) {
    // Leading zeros keep the running value in Number at 0, so "0000000005" ends at 5 however many
    // digits it has; 65535 is the highest limit and must still pass.
    EXPECT_EQ(Run({"--command", "B", "--cycles", c.cycles, "--days", c.days}), 0) << c.days << host.errors;
    EXPECT_EQ(File(), ConfigFileBytes("B", c.want_cycles, c.want_days, {})) << c.days;
  }
}

TEST_F(Kvconfig, FileArgumentIsAHostPath) {
  EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "--command", "B", "--cycles", "1", "--days", "0"}), 0);
  EXPECT_EQ(File("C:\\WORK\\LAPTOP.KVC"), ConfigFileBytes("B", 1, 0, {}));
  EXPECT_EQ(File(), "<none>");
}

TEST_F(Kvconfig, ShowsSettingsAndHistoryAsTheScreenDoes) {
  // The times cover both halves of the 12-hour clock: 14:05 must show as 2:05 pm, and 0:30, just
  // after midnight, as 12:30 am rather than 0:30. Entries 3 to 5 are empty and still get a row
  // each, with "-".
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

TEST_F(Kvconfig, BadInputIsRefusedAndTheFileUntouched) {
  const std::string good = ConfigFileBytes("BACKUP", 2, 7, {{1, 1991, 3, 5, 14, 5}});
  host.AddFile(kDefault, good);
  host.AddFile("C:\\WORK\\PHOTO.JPG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, 'x'));
  // The whole record is 6 + 59 = 65 bytes, so a cut at 40 leaves the command and its 0 byte intact
  // and loses part of the history.
  host.AddFile("C:\\WORK\\SHORT.KVC", good.substr(0, 40));
  // The length is right here; a used entry with month 13 is what gives the file away.
  host.AddFile("C:\\WORK\\ODD.KVC", ConfigFileBytes("B", 1, 7, {{1, 1991, 13, 5, 14, 5}}));
  // Hidden files may be looked at, so --show must complain of the contents here and not of the
  // attribute.
  host.AddFile("C:\\WORK\\PROFILE", "export PATH=$HOME/bin:$PATH\n", false, /*hidden=*/true);
  // The two huge numbers would turn into valid ones if they wrapped: 2^64 + 7 to 7 in 64 bits,
  // 2^32 + 1 to 1 in 32 bits. Number stops adding digits once the value is past the upper bound:
  // 18446744073709551623 reaches 184467 after six digits, above 65535, and stays there.
  struct Case {
    // Held as std::string so that the argument "a\0b" keeps its three bytes; a plain C string
    // would end at the 0.
    std::vector<std::string> args;
    int code;
    const char* message;
    // clang-format off
  } cases[] = {
      {{"--cycles", "0"}, 2, "the number of medium sets must be a whole number from 1 to 5"},
      {{"--cycles", "6"}, 2, "the number of medium sets must be a whole number from 1 to 5"},
      {{"--cycles", "2x"}, 2, "the number of medium sets must be a whole number from 1 to 5"},
      {{"--days", "65536"}, 2, "the day limit must be a whole number from 0 to 65535"},
      {{"--days", "-1"}, 2, "the day limit must be a whole number from 0 to 65535"},
      {{"--days", "0000065536"}, 2, "the day limit must be a whole number from 0 to 65535"},
      {{"--days", "18446744073709551623"}, 2, "the day limit must be a whole number from 0 to 65535"},  // 2^64 + 7
      {{"--cycles", "4294967297"}, 2, "the number of medium sets must be a whole number from 1 to 5"},  // 2^32 + 1
      {{"--cycles", "00000000"}, 2, "the number of medium sets must be a whole number from 1 to 5"},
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
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), c.code) << c.message;
    // Only a part of the message is looked for, because a usage error also has "kvconfig: " before
    // it and the hint to --help after it.
    EXPECT_NE(host.errors.find(c.message), std::string::npos) << c.message << " | " << host.errors;
    // One newline means one complaint: a run must stop at the first problem and not report others
    // after it.
    EXPECT_EQ(std::count(host.errors.begin(), host.errors.end(), '\n'), 1) << host.errors;
    // Checked after every case, including those that name another FILE, so that no refusal falls
    // back on the default file.
    EXPECT_EQ(File(), good);
  }
  EXPECT_EQ(host.FileData("C:\\WORK\\NEW.KVC"), std::nullopt);
  EXPECT_EQ(host.FileData("C:\\WORK\\PROFILE"), "export PATH=$HOME/bin:$PATH\n");
}

TEST_F(Kvconfig, DialogueAsksEachSettingWithItsDefault) {
  host.AddFile(kDefault, ConfigFileBytes("OLD", 2, 7, {{1, 1991, 3, 5, 14, 5}}));
  // Without a terminal a run with no arguments ends with exit code 2 instead of asking.
  host.SetInputIsTerminal(true);
  // Five lines answer three questions: "" takes the default OLD, 9 sets are refused and 3
  // accepted, "x" is refused as a limit and 30 accepted. A refused answer repeats its own question
  // and leaves the earlier answers standing.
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
  // With no file there is no old command for an empty line to fall back on, so it is refused; the
  // question is put again and finds the input at its end.
  host.QueueInputLine("");
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(host.console.find("Sorry: a backup command is needed."), std::string::npos);
  EXPECT_NE(host.errors.find("the input ended; nothing was written"), std::string::npos);
  EXPECT_EQ(File(), "<none>");
}

TEST_F(Kvconfig, RoundTripWithTheReminder) {
  host.AddFile("C:\\UTIL\\BACKUP.EXE", "program");
  // ASSERT, because the rest of the test hands the file written here to the reminder.
  ASSERT_EQ(Run({"--command", "backup", "--cycles", "2", "--days", "1"}), 0);
  // The reminder reads it, the history is empty so it asks; Y and a key run it.
  MemoryHost reminder;
  // The program's folder must be that of the default file, since the reminder looks there for its
  // configuration.
  reminder.SetProgramPath("C:\\UTIL\\KELVANE.EXE");
  reminder.SetCurrentDirectory("C:\\UTIL");
  reminder.SetClock(DosDate{1991, 3, 8, 5}, DosTime{21, 15, 0, 0});
  reminder.AddFile("C:\\UTIL\\BACKUP.EXE", "program");
  // The two hosts share no files, so the bytes are carried over by hand, and back again after the
  // reminder has run.
  reminder.AddFile(kDefault, File());
  reminder.QueueKeys({KeyForChar('y'), KeyForChar('\r')});
  // The unary + turns the lambda, which captures nothing, into a plain function pointer.
  ASSERT_EQ(reminder.Run(+[] { KelvaneMain(); }), 0);
  ASSERT_EQ(reminder.exec_calls.size(), 1u);
  host.AddFile(kDefault, *reminder.FileData(kDefault));
  EXPECT_EQ(Run({"--show"}), 0);
  EXPECT_NE(host.console.find("Backup command: backup\n"), std::string::npos);  // case kept
  // The entry comes from the reminder's clock, 21:15 on 8 March, and gets medium A as the first
  // backup in an empty history.
  EXPECT_NE(host.console.find("  1  A ...... 8 March, 1991 .......... 9:15 pm\n"), std::string::npos)
      << host.console;
}

TEST_F(Kvconfig, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), 0);
  // rfind with position 0 can match only at the very start, so this asks whether the output begins
  // with the usage line.
  EXPECT_EQ(host.console.rfind("Usage: kvconfig [FILE]", 0), 0u);
  EXPECT_NE(host.console.find("                       --command '/usr/bin/rsync -a /home/ /media/usb/'\n"
                              "  --cycles N         medium sets used in turn, 1 to 5 (A, B, C ...)\n"
                              "  --days N           days allowed between backups, 0 to 65535\n"),
            std::string::npos)
      << host.console;
  EXPECT_EQ(Run({"--version"}), 0);
  EXPECT_EQ(host.console, "kvconfig (Kelvane) 2.03\n");
}

// Another program holds the file's lock: kvconfig says so on standard error
// and waits a bounded time; an end asked for meanwhile ends it at once; still
// held at the end, nothing is changed and kvconfig says why.
TEST_F(Kvconfig, ALockHeldElsewhereIsWaitedForABoundedTime) {
  const std::string before = ConfigFileBytes("OLD", 2, 7, {{1, 1990, 3, 15, 9, 5}});
  const std::string waiting =
      "kvconfig: another program is using C:\\UTIL\\Kelvane.KVC; waiting up to 5 seconds\n";
  struct Case {
    const char* name;
    int held_tries;  // -1: held for ever
    // Counted from 1, so that 0 can stand for no end; an end in wait 4 leaves exactly 4 waits on
    // record.
    size_t end_at;   // the wait an end comes in, 0: none
    // 128 + 15 is the shell's usual exit code for a program ended by signal 15.
    int exit;
    std::string errors;
    size_t waits;
  } cases[] = {
      {"let go after two tries", 2, 0, 0, waiting, 2},
      // Said as what it is, not as a file that cannot be opened.
      {"held for ever", -1, 0, kSaveFailedExit,
       waiting + "kvconfig: another program still holds C:\\UTIL\\Kelvane.KVC; nothing was changed\n",
       kLockWaitSeconds * 1000 / kLockRetryMilliseconds},
      {"terminated while waiting", -1, 4, 128 + 15, waiting, 4},
  };
  for (const Case& c : cases) {
    // A new host drops the lock, the output and the recorded delays of the case before; SetUp must
    // follow, as the assignment also wipes what it had prepared.
    host = MemoryHost();
    SetUp();
    host.AddFile(kDefault, before);
    host.HoldLockElsewhere(kDefault, c.held_tries);
    if (c.end_at != 0) host.EndDuringDelay(c.end_at, EndEvent{EndEvent::Kind::kSignal, 15});
    EXPECT_EQ(Run({"--days", "9"}), c.exit) << c.name;
    // Compared whole, so the waiting message must appear once, not once for each try.
    EXPECT_EQ(host.errors, c.errors) << c.name;
    EXPECT_EQ(File(), c.exit == 0 ? ConfigFileBytes("OLD", 2, 9, {{1, 1990, 3, 15, 9, 5}}) : before) << c.name;
    // The parentheses build c.waits copies of the retry time; this checks both how often kvconfig
    // waited and that each wait had the same length.
    EXPECT_EQ(host.delays, std::vector<uint16_t>(c.waits, kLockRetryMilliseconds)) << c.name;
  }
}

}  // namespace
}  // namespace kelvane
