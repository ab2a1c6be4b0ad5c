/*
 * Checks the history rules through the routines that work on the record in use, with an in-memory
 * host supplying the clock and disk. Each table row seeds the five entries, asks for the letter,
 * records a backup or a redo, and compares numbers and dates afterwards. The record is then loaded
 * back from the file to show that the save matches memory. A separate test covers the time stamp
 * and the letters.
 */
#include "app/history.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/block.h"
#include "app/config.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

// The NUMBER of each of the five entries, 0 for an empty one.
using Numbers = std::vector<int>;

// One row of the table. In before and after, element 0 stands for entry 1, hence the i - 1 in the
// test body.
struct RuleCase {
  const char* name;
  int cycles;
  Numbers before;
  char choice;  // 'Y' or 'R', as the prompt hands it on
  char letter;  // the letter the user is asked to prepare
  Numbers after;
  int stamped;  // the entry that gets the new date and time
};

class HistoryRules : public ::testing::TestWithParam<RuleCase> {
 protected:
  void SetUp() override {
    host.AddDirectory("C:\\CFG");
    // The last moment of a day: a stamp that rounded the seconds up instead of dropping them would
    // show another minute, hour and date.
    host.SetClock(DosDate{2026, 12, 22, 2}, DosTime{23, 59, 59, 99});
    StartRuntime(host);
    InitBlock();
    InitConfig();
    CONFIGNAME = "C:\\CFG\\WORK.KVC";
  }
  MemoryHost host;
};

TEST_P(HistoryRules, LetterAndRecording) {
  const RuleCase& c = GetParam();
  CYCLES = static_cast<uint8_t>(c.cycles);
  for (int i = 1; i <= 5; ++i) {
    // Used entries get an old year that differs from the clock's, so an untouched entry can be
    // told from a stamped one.
    HISTORY[i] =
        c.before[i - 1] == 0
            ? BACKHISTTYPE{}
            : BACKHISTTYPE{static_cast<uint8_t>(c.before[i - 1]), 1990, static_cast<uint16_t>(i), 1, 8, 0};
  }
  int16_t last = FINDLASTBACK();
  // With no entry to redo, 'R' is turned into 'Y', so EmptyRedoIsNew goes through RECORDBACKUP.
  char choice = (c.choice == 'R' && last == 0) ? 'Y' : c.choice;
  EXPECT_EQ(PREPARELETTER(choice, last), c.letter);
  if (choice == 'Y') {
    RECORDBACKUP(last);
  } else {
    RECORDREDO(last);
  }
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(HISTORY[i].NUMBER, c.after[i - 1]) << "entry " << i;
    if (i == c.stamped) {
      // NUMBER was compared just above, so it is taken from the entry itself and only the date and
      // time are tested here.
      EXPECT_EQ(HISTORY[i], (BACKHISTTYPE{HISTORY[i].NUMBER, 2026, 12, 22, 23, 59})) << "entry " << i;
    } else if (HISTORY[i].NUMBER != 0) {
      EXPECT_EQ(HISTORY[i].YEAR, 1990) << "entry " << i;
    }
  }
  // The file holds the record as it is now.
  BACKHISTTYPE in_memory[6];
  // The copy is needed because LOADCONFIG replaces HISTORY. It has six elements since entries
  // count from 1 and element 0 is spare.
  std::copy(std::begin(HISTORY), std::end(HISTORY), in_memory);
  LOADCONFIG();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(HISTORY[i], in_memory[i]);
}

// RollOver starts full with 1, 2, 3, 1, 2: set 3 follows the last 2, the oldest entry drops out,
// and 2, 3, 1, 2, 3 remains. GapBelowLast leaves the empty entry 2 alone and writes to entry 4.
// The NumberAboveCycles rows differ by choice: a new backup restarts at set 1, while a redo keeps
// the stored 4 and so asks for 'D'.
INSTANTIATE_TEST_SUITE_P(
    Table, HistoryRules,
    ::testing::Values(RuleCase{"EmptyNew", 3, {0, 0, 0, 0, 0}, 'Y', 'A', {1, 0, 0, 0, 0}, 1},
                      RuleCase{"EmptyRedoIsNew", 3, {0, 0, 0, 0, 0}, 'R', 'A', {1, 0, 0, 0, 0}, 1},
                      RuleCase{"FifthEntry", 3, {1, 2, 3, 1, 0}, 'Y', 'B', {1, 2, 3, 1, 2}, 5},
                      RuleCase{"RollOver", 3, {1, 2, 3, 1, 2}, 'Y', 'C', {2, 3, 1, 2, 3}, 5},
                      RuleCase{"RedoWhenFull", 3, {1, 2, 3, 1, 2}, 'R', 'B', {1, 2, 3, 1, 2}, 5},
                      RuleCase{"GapBelowLast", 3, {1, 0, 3, 0, 0}, 'Y', 'A', {1, 0, 3, 1, 0}, 4},
                      RuleCase{"WrapPastCycles", 2, {1, 2, 0, 0, 0}, 'Y', 'A', {1, 2, 1, 0, 0}, 3},
                      RuleCase{"OneSet", 1, {1, 1, 0, 0, 0}, 'Y', 'A', {1, 1, 1, 0, 0}, 3},
                      RuleCase{"ZeroSets", 0, {1, 0, 0, 0, 0}, 'Y', 'A', {1, 1, 0, 0, 0}, 2},
                      RuleCase{"NumberAboveCyclesNew", 2, {4, 0, 0, 0, 0}, 'Y', 'A', {4, 1, 0, 0, 0}, 2},
                      RuleCase{"NumberAboveCyclesRedo", 2, {4, 0, 0, 0, 0}, 'R', 'D', {4, 0, 0, 0, 0}, 1},
                      RuleCase{"Stored255", 5, {255, 0, 0, 0, 0}, 'Y', 'A', {255, 1, 0, 0, 0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StampEntry, DropsSecondsAndKeepsEarlyHours) {
  MemoryHost host;
  host.AddDirectory("C:\\CFG");
  host.SetClock(DosDate{2000, 2, 29, 2}, DosTime{0, 5, 59, 99});
  StartRuntime(host);
  InitBlock();
  InitConfig();
  CONFIGNAME = "C:\\CFG\\WORK.KVC";
  // The default backup is no redo and has NUMBER 0, so it lands in entry 1 of the empty history
  // with only its date and time filled in.
  STAMPENTRY(RecordedBackup{});
  EXPECT_EQ(HISTORY[1], (BACKHISTTYPE{0, 2000, 2, 29, 0, 5}));
  EXPECT_EQ(CYCLELETTER(1), 'A');
  EXPECT_EQ(CYCLELETTER(5), 'E');
}

}  // namespace
}  // namespace kelvane
