// Whole runs of the reminder: the save after the backup program, under the
// file's lock, and what it does when the file changed, went or is locked.
#include "app/kelvane_run_test.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/block.h"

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
    // clang-format off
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
      // Another reminder recorded a backup on a full history: the entry
      // redone rolled down, and the last one, in its place, is another.
      {"redo after a backup rolled the history", "r ",
       {{1, 1991, 3, 1, 1, 1}, {2, 1991, 3, 2, 1, 1}, {3, 1991, 3, 3, 1, 1}, {1, 1991, 3, 4, 1, 1}, {2, 1991, 3, 5, 14, 5}},
       {{2, 1991, 3, 2, 1, 1}, {3, 1991, 3, 3, 1, 1}, {1, 1991, 3, 4, 1, 1}, {2, 1991, 3, 5, 14, 5}, {3, 1991, 3, 20, 10, 40}},
       {{3, 1991, 3, 3, 1, 1}, {1, 1991, 3, 4, 1, 1}, {2, 1991, 3, 5, 14, 5}, {3, 1991, 3, 20, 10, 40}, {2, 1991, 3, 20, 10, 45}}},
      {"full when saved", "y ", {{1, 1991, 3, 5, 14, 5}},
       {{1, 1991, 3, 1, 1, 1}, {2, 1991, 3, 2, 1, 1}, {3, 1991, 3, 3, 1, 1}, {1, 1991, 3, 4, 1, 1}, {1, 1991, 3, 5, 14, 5}},
       {{2, 1991, 3, 2, 1, 1}, {3, 1991, 3, 3, 1, 1}, {1, 1991, 3, 4, 1, 1}, {1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 10, 45}}},
  };
  // clang-format on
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

// A file that is no longer a record the reminder would write back as it is
// takes no merge: it is written from the record loaded, with the one new
// entry, and the closing line says so. A file as odd as when it was loaded
// is rewritten from its record as it always was.
TEST_F(PromptRun, SaveAfterTheRunIntoADamagedFileKeepsTheHistory) {
  const std::string good = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 10, 8, 0}});
  const std::string recorded =
      ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 10, 8, 0}, {3, 1991, 3, 20, 9, 30}});
  std::string not_a_date = good;
  const size_t entry2 = 6 + 4 + 11;                    // after "BACKUP", its 0, CYCLES, MAXDAYS and entry 1
  not_a_date[entry2 + 4] = 13;                         // its month
  const std::string cut = good.substr(0, entry2 + 3);  // inside entry 2, after its YEAR
  // Read as it stands, its 0 would be the medium sets and the medium sets
  // the high byte of the day limit.
  const std::string grown = ConfigFileBytes(std::string(kMaxCommand + 1, 'B'), 3, 7,
                                            {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 10, 8, 0}});
  const std::string kRestored = "  The backup history file was damaged during the backup and has been rewritten\n";
  const std::string kUpdated = "  The backup history file has been updated\n";
  struct Case {
    const char* name;
    std::string loaded;
    std::optional<std::string> meanwhile;  // what the backup program left; none: untouched
    std::string saved;
    std::string closing;
  } cases[] = {
      {"emptied", good, "", recorded, kRestored},
      {"text written over it", good, "#!/bin/sh\ntar cf /dev/st0 /home\n", recorded, kRestored},
      {"cut inside its record", good, cut, recorded, kRestored},
      {"a used entry no date", good, not_a_date, recorded, kRestored},
      {"its command grown past 255 characters", good, grown, recorded, kRestored},
      // Loaded cut short: entry 2 holds its YEAR alone and is recorded on.
      {"cut when loaded, untouched", cut, std::nullopt,
       ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 0, 0, 0, 0}, {3, 1991, 3, 20, 9, 30}}),
       kUpdated},
      {"cut when loaded, emptied", cut, "",
       ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 0, 0, 0, 0}, {3, 1991, 3, 20, 9, 30}}),
       kRestored},
  };
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    host.AddFile(kDefaultFile, c.loaded);
    const std::optional<std::string> meanwhile = c.meanwhile;
    host.on_exec = [&meanwhile](MemoryHost& h, const MemoryHost::ExecCall&) {
      if (meanwhile) h.AddFile(kDefaultFile, *meanwhile);
    };
    Keys("y ");
    EXPECT_EQ(Run(), 0) << c.name;
    EXPECT_EQ(File(), c.saved) << c.name;
    EXPECT_EQ(host.console, kBanner + c.closing) << c.name;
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

// Another program holds the file's lock when the save comes: the reminder
// says so on its screen and waits a bounded time; an end asked for meanwhile
// ends it at once; still held at the end, the save fails with the file as it
// was and nothing said to be updated.
TEST_F(PromptRun, ALockHeldElsewhereIsWaitedForABoundedTime) {
  const std::string loaded = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}});
  const std::string saved = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 20, 9, 30}});
  struct Case {
    const char* name;
    int held_tries;  // -1: held for ever
    size_t end_at;   // the wait an end comes in, 0: none
    int exit;
    bool recorded;
    size_t waits;  // of kLockRetryMilliseconds each
  } cases[] = {
      {"let go after three tries", 3, 0, 0, true, 3},
      {"held for ever", -1, 0, kSaveFailedExit, false, kLockWaitSeconds * 1000 / kLockRetryMilliseconds},
      {"Ctrl-C while waiting", -1, 2, 128 + 2, false, 2},
  };
  for (const Case& c : cases) {
    host = MemoryHost();
    SetUp();
    Config(kDefaultFile, 3, 7, {{1, 1991, 3, 5, 14, 5}});
    const int tries = c.held_tries;
    host.on_exec = [tries](MemoryHost& h, const MemoryHost::ExecCall&) {
      h.HoldLockElsewhere(kDefaultFile, tries);
    };
    if (c.end_at != 0) host.EndDuringDelay(c.end_at, EndEvent{EndEvent::Kind::kSignal, 2});
    Keys("y ");
    EXPECT_EQ(Run(), c.exit) << c.name;
    EXPECT_EQ(File(), c.recorded ? saved : loaded) << c.name;
    // Said under what the backup program left on the screen.
    EXPECT_EQ(host.program_screen, "  Another program is using C:\\UTIL\\Kelvane.KVC; waiting up to 5 seconds\n")
        << c.name;
    EXPECT_EQ(host.delays, std::vector<uint16_t>(c.waits, kLockRetryMilliseconds)) << c.name;
    EXPECT_EQ(host.console.find("has been updated") != std::string::npos, c.recorded) << c.name;
    EXPECT_FALSE(host.screen_open) << c.name;
  }

  // Within the limit the file is read without its lock: no wait, no word.
  host = MemoryHost();
  SetUp();
  Config(kDefaultFile, 3, 30, {{1, 1991, 3, 5, 14, 5}});
  host.HoldLockElsewhere(kDefaultFile);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(host.delays.empty());
  EXPECT_EQ(host.console.find("Another program"), std::string::npos);
}

}  // namespace
}  // namespace kelvane
