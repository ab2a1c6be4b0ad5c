// Whole runs of the reminder: the prompt "Want to do one now? (Y/N/R)", the
// backup program it runs, and the fatal errors of a run.
#include "app/kelvane_run_test.h"

#include <gtest/gtest.h>

#include "app/block.h"
#include "app/prompt.h"

namespace kelvane {
namespace {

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
  EXPECT_EQ(File(),
            ConfigFileBytes("backup c:\\ a: /s", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 45}}));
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
  } cases[] = {{0, 4, 76, 74},   {1, 5, 76, 74},    {9, 4, 76, 74},    {10, 4, 77, 75},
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

// A program path and a command line of 255 characters are run whole: the
// batch file's line, the command interpreter's name, the program's full name
// along PATH.
TEST_F(PromptRun, WhatFitsIn255IsRunWhole) {
  const std::string words = std::string(222, 'x') + " last-word";
  const std::string comspec = "C:\\" + std::string(248, 'C') + ".COM";
  const std::string deep = "C:\\" + std::string(243, 'D');  // + "\\TOOL.EXE": 255
  struct Case {
    const char* what;
    std::string command, path, params;
    std::string comspec = "C:\\COMMAND.COM";
  } cases[] = {
      // "/C C:\UTIL\NIGHTLY.BAT " is 23 characters; 232 more make 255.
      {"a batch line of 255", "nightly.bat " + words, "C:\\COMMAND.COM", "/C C:\\UTIL\\NIGHTLY.BAT " + words},
      {"COMSPEC of 255", "nightly.bat a:", comspec, "/C C:\\UTIL\\NIGHTLY.BAT a:", comspec},
      {"a program of 255 along PATH", "tool /s", deep + "\\TOOL.EXE", "/s"},
  };
  ASSERT_EQ(cases[0].params.size(), 255u);
  ASSERT_EQ(comspec.size(), 255u);
  ASSERT_EQ(cases[2].path.size(), 255u);
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    host.AddFile("C:\\UTIL\\NIGHTLY.BAT", "echo");
    host.AddFile(deep + "\\TOOL.EXE", "program");
    host.SetEnv("PATH", deep + ";C:\\UTIL");
    host.SetEnv("COMSPEC", c.comspec);
    Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}}, c.command);
    Keys("y\r");
    EXPECT_EQ(Run(), 0) << c.what;
    ASSERT_EQ(host.exec_calls.size(), 1u) << c.what;
    EXPECT_EQ(host.exec_calls[0].path, c.path) << c.what;
    EXPECT_EQ(host.exec_calls[0].params, c.params) << c.what;
  }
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
  EXPECT_NE(host.console.find("reports \"Path not found\""), std::string::npos) << host.console;
  EXPECT_EQ(File(), before);
}

struct FatalCase {
  const char* name;
  const char* command;
  int dos_error;  // reported by the run, for error 5; 0: nothing may run
  int code;
  const char* report;
  void (*setup)(MemoryHost&) = nullptr;  // the machine beyond the fixture's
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
  if (c.setup != nullptr) c.setup(host);
  Keys("y\r");
  EXPECT_EQ(Run(), c.code);
  EXPECT_EQ(host.exec_calls.size(), c.dos_error != 0 ? 1u : 0u);
  EXPECT_EQ(host.console, kBanner + "\aKelvane 2.03 Error - \n\n" + c.report);
  EXPECT_EQ(File(), before);
  EXPECT_FALSE(host.screen_open);
}

const std::string kError5 =
    "A DOS error was reported when I attempted to run the backup\n"
    "program. The DOS error code reports \"";
const std::string kError5End = "\"\n\nThis backup has not been recorded.\n";
const std::string kPathNotFoundReport = kError5 + "Path not found" + kError5End;

// Directories whose names make a file's full name pass 255 characters.
const std::string kDeep = "C:\\" + std::string(247, 'D');  // + "\\TOOL.EXE": 259
const std::string kDeep253 = "C:\\" + std::string(243, 'D') + "\\BACKUP";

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
                  "characters\"\n\nThis backup has not been recorded.\n"},
        // Cut at 255, the name would be that of another program.
        FatalCase{"ComspecTooLong", "nightly.bat a:", 0, 5, kPathNotFoundReport.c_str(),
                  [](MemoryHost& h) { h.SetEnv("COMSPEC", "C:\\" + std::string(249, 'C') + ".COM"); }},
        FatalCase{"ProgramAlongPathTooLong", "tool", 0, 5, kPathNotFoundReport.c_str(),
                  [](MemoryHost& h) {
                    h.AddFile(kDeep + "\\TOOL.EXE", "program");
                    h.SetEnv("PATH", kDeep);
                  }},
        // The first program found along PATH is the one PATH names.
        FatalCase{"ProgramAlongPathTooLongNotPassedOver", "tool", 0, 5, kPathNotFoundReport.c_str(),
                  [](MemoryHost& h) {
                    h.AddFile(kDeep + "\\TOOL.EXE", "program");
                    h.AddFile("C:\\UTIL\\TOOL.EXE", "another program");
                    h.SetEnv("PATH", kDeep + ";C:\\UTIL");
                  }},
        // BACKUP of 253 characters: BACKUP.COM passes 255; cut,
        // it would be BACKUP.C.
        FatalCase{"ProgramWithItsExtensionTooLong", kDeep253.c_str(), 0, 5, kPathNotFoundReport.c_str(),
                  [](MemoryHost& h) {
                    h.AddFile(kDeep253 + ".COM", "program");
                    h.AddFile(kDeep253 + ".C", "not a program");
                  }}),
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

// A backup program that ended with an exit code other than 0, or by a
// signal, is recorded only when the user says so at the question; N or ESC
// ends with kNotRecordedExit and the file as it was.
TEST_F(PromptRun, FailedBackupProgramIsRecordedOnlyWhenTheUserSaysSo) {
  const std::string recorded = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 9, 30}});
  const std::string kUpdated = "  The backup history file has been updated\n";
  struct Case {
    ChildExit exit;
    const char* keys;  // after "y " has started the backup
    int code;
    const char* shown;   // how the question names the end
    const char* answer;  // echoed after the question
    int beeps;
  } cases[] = {
      {{3, 0}, "y", 0, "exit code 3", "Y", 0},
      {{3, 0}, "Y", 0, "exit code 3", "Y", 0},
      {{1, 0}, "x\ry", 0, "exit code 1", "Y", 2},
      {{3, 0}, "n", kNotRecordedExit, "exit code 3", "N", 0},
      {{255, 0}, "\x1b", kNotRecordedExit, "exit code 255", "N", 0},
      {{0, 9}, "n", kNotRecordedExit, "signal 9", "N", 0},
      {{0, 2}, "y", 0, "signal 2", "Y", 0},
      {{0xC000013A, 0}, "n", kNotRecordedExit, "status 0xC000013A", "N", 0},
  };
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}});
    const std::string before = File();
    host.exec_exit = c.exit;
    host.on_exec = [](MemoryHost& h, const MemoryHost::ExecCall&) { h.ProgramWrites("Fatal: no key found\n"); };
    Keys(std::string("y ") + c.keys);
    const std::string what = c.shown + std::string(" / ") + c.keys;
    EXPECT_EQ(Run(), c.code) << what;
    // Asked under the program's last line, on the screen as it left it.
    EXPECT_EQ(host.program_screen, "Fatal: no key found\n\nThe backup program failed (" + std::string(c.shown) +
                                       "). Record it anyway? (Y/N) " + c.answer + "\n")
        << what;
    EXPECT_EQ(host.tones.size(), static_cast<size_t>(c.beeps)) << what;
    if (c.code == 0) {
      EXPECT_EQ(File(), recorded) << what;
      EXPECT_EQ(host.console, kBanner + kUpdated) << what;
    } else {
      EXPECT_EQ(File(), before) << what;
      EXPECT_EQ(host.console,
                kBanner + "  The backup program failed (" + c.shown + "); this backup has not been recorded\n")
          << what;
    }
    EXPECT_FALSE(host.screen_open) << what;
  }
}

// While the question waits, the screen is the failed program's: nothing of
// the reminder's is drawn over its lines after the run, whatever it wrote
// (a screenful and more here). Keys typed while it ran are dropped when
// the question opens: only one typed later answers it.
TEST_F(PromptRun, FailedBackupProgramsLinesStayWithTheQuestion) {
  const std::string recorded = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 9, 30}});
  struct Case {
    const char* typed_during_run;
    const char* typed_at_question;
    int code;
    int dropped;
  } cases[] = {
      {"y", "n", kNotRecordedExit, 1},
      {"yyy\r", "n", kNotRecordedExit, 4},
      {"n", "y", 0, 1},
      {"", "n", kNotRecordedExit, 0},
  };
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}});
    const std::string before = File();
    host.exec_exit = ChildExit{1, 0};
    std::string said;
    for (int i = 1; i <= 30; ++i) said += "line " + std::to_string(i) + " of the program\n";
    const std::string typed = c.typed_during_run;
    host.on_exec = [said, typed](MemoryHost& h, const MemoryHost::ExecCall&) {
      h.ProgramWrites(said);
      for (char k : typed) h.TypeAhead(Key(k));
    };
    Keys(std::string("y ") + c.typed_at_question);
    EXPECT_EQ(Run(), c.code) << c.typed_during_run;
    EXPECT_EQ(host.dropped_keys, c.dropped) << c.typed_during_run;
    EXPECT_EQ(File(), c.code == 0 ? recorded : before) << c.typed_during_run;
    EXPECT_EQ(host.program_screen.substr(0, said.size()), said) << c.typed_during_run;
    // The last screen drawn is the one the program was started on.
    const MemoryHost::Frame& last = host.LastFrame();
    EXPECT_EQ(last.Line(2).substr(0, 10), "Kelvane > ") << c.typed_during_run;
    EXPECT_EQ(last.Line(21), std::string(80, ' ')) << c.typed_during_run;
  }
}

// The reminder's own prompts keep the rule of the keyboard: a key typed
// before the question, or before the prepare message, is its answer.
TEST_F(PromptRun, KeysTypedAheadAnswerTheRemindersOwnPrompts) {
  Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}});
  host.TypeAhead(Key('y'));
  host.TypeAhead(Key('\r'));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.exec_calls.size(), 1u);
  EXPECT_EQ(host.dropped_keys, 0);
  EXPECT_EQ(host.console, kBanner + "  The backup history file has been updated\n");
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

// With no terminal the run asks nothing and records nothing: it says where
// the reminder went, and its exit code tells whether it was shown at all.
struct NoTerminalCase {
  bool window;
  int exit;
  const char* errors;
};

class PromptRunWithoutTerminal : public PromptRun, public ::testing::WithParamInterface<NoTerminalCase> {};

TEST_P(PromptRunWithoutTerminal, SaysWhereTheReminderWent) {
  const NoTerminalCase& c = GetParam();
  Config(kDefaultFile, 1, 7, {{1, 1991, 3, 5, 14, 5}});
  const std::string before = File();
  host.SetTerminal(false);
  host.SetOpensWindow(c.window);
  EXPECT_EQ(Run(), c.exit);
  EXPECT_EQ(host.console, kBanner);
  EXPECT_EQ(host.errors, c.errors);
  EXPECT_TRUE(host.frames.empty());
  EXPECT_TRUE(host.exec_calls.empty());
  EXPECT_EQ(File(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PromptRunWithoutTerminal,
    ::testing::Values(
        NoTerminalCase{false, 6, "Kelvane: a backup is due, but the reminder needs a terminal to show it.\n"},
        NoTerminalCase{true, 0,
                       "Kelvane: a backup is due; the reminder is shown in a terminal window of its own.\n"}));

}  // namespace
}  // namespace kelvane
