/*
 * Chooses the medium set and the entry for a backup, then stamps the entry and saves it. Callers
 * pass in the index FINDLASTBACK gave; both ways of recording end in STAMPENTRY, which builds the
 * record for SAVEBACKUP. A redo leaves the entry's earlier contents in file-level variables for
 * that step.
 */
#include "app/history.h"

#include "app/config.h"
#include "platform/dos/dos.h"
#include "support/dates3.h"

namespace kelvane {

int16_t FINDLASTBACK() {
  // Scans down from the top, so a gap does not end the search: NUMBERs 1, 0, 3, 0, 0 give 3.
  int16_t index = kHistorySize;
  while (index > 0 && HISTORY[index].NUMBER == 0) --index;
  return index;
}

char CYCLELETTER(uint8_t n) { return static_cast<char>(static_cast<uint8_t>(64 + n)); }

uint8_t NEXTCYCLE(int16_t LASTBACK) {
  if (LASTBACK <= 0 || LASTBACK > kHistorySize) return 1;
  // Summed in 16 bits: a stored 255 gives 256, which is past a CYCLES of 5 and returns 1. In 8
  // bits it would become 0 and pass the test.
  uint16_t sum = static_cast<uint16_t>(HISTORY[LASTBACK].NUMBER + 1);
  return sum > CYCLES ? 1 : static_cast<uint8_t>(sum);
}

char PREPARELETTER(char choice, int16_t LASTBACK) {
  if (choice == 'R' && LASTBACK >= 1 && LASTBACK <= kHistorySize) return CYCLELETTER(HISTORY[LASTBACK].NUMBER);
  return CYCLELETTER(NEXTCYCLE(LASTBACK));
}

SaveOutcome RECORDBACKUP(int16_t LASTBACK) {
  const uint8_t number = NEXTCYCLE(LASTBACK);
  int16_t entry;
  if (LASTBACK >= kHistorySize) {
    for (int i = 1; i < kHistorySize; ++i) HISTORY[i] = HISTORY[i + 1];
    entry = kHistorySize;
  } else {
    entry = static_cast<int16_t>(LASTBACK < 0 ? 1 : LASTBACK + 1);
  }
  HISTORY[entry].NUMBER = number;
  return STAMPENTRY(entry);
}

namespace {

// The redo in progress, for the save: which entry, and as it was loaded.
bool redoing = false;
int16_t redo_index = 0;
BACKHISTTYPE redone;

}  // namespace

SaveOutcome RECORDREDO(int16_t LASTBACK) {
  redoing = LASTBACK >= 1 && LASTBACK <= kHistorySize;
  if (redoing) {
    redo_index = LASTBACK;
    // Copied before STAMPENTRY overwrites the date and time.
    redone = HISTORY[LASTBACK];
  }
  return STAMPENTRY(LASTBACK);
}

SaveOutcome STAMPENTRY(int16_t i) {
  uint16_t hour, minute, second, hundredths;
  GETTIME(hour, minute, second, hundredths);
  uint16_t month = 1, day = 1, year = MINYEAR;
  NUMBERDATE(TODAY(), month, day, year);
  BACKHISTTYPE& entry = HISTORY[i];
  entry.YEAR = year;
  entry.MONTH = month;
  entry.DAY = day;
  entry.HOUR = hour;
  entry.MIN = minute;
  RecordedBackup backup;
  backup.entry = entry;
  backup.redo = redoing;
  backup.redo_index = redo_index;
  backup.redone = redone;
  // Cleared so that a later new backup is not saved as a redo.
  redoing = false;
  return SAVEBACKUP(backup);
}

}  // namespace kelvane
