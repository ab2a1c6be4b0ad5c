/*
 * Keeps the short list of past backups: finds the last used entry, works out the next medium set
 * and stores a new or repeated backup. RECORDBACKUP and RECORDREDO fill a RecordedBackup,
 * STAMPENTRY adds the clock's date and time, and PutRecorded places it in the record in use before
 * SAVECONFIG gets the same backup for the file.
 */
#include "app/history.h"

#include "app/config.h"
#include "platform/dos/dos.h"
#include "support/dates3.h"

namespace kelvane {

int16_t LastUsedEntry(const ConfigRecord& record) {
  int16_t index = kHistorySize;
  while (index > 0 && record.HISTORY[index].NUMBER == 0) --index;
  return index;
}

uint8_t NextCycle(const ConfigRecord& record, int16_t LASTBACK) {
  if (LASTBACK <= 0 || LASTBACK > kHistorySize) return 1;
  // Sixteen bits hold 255 + 1 as 256, which is past CYCLES and gives 1; eight bits would wrap to
  // 0, the mark of an empty entry.
  uint16_t sum = static_cast<uint16_t>(record.HISTORY[LASTBACK].NUMBER + 1);
  return sum > record.CYCLES ? 1 : static_cast<uint8_t>(sum);
}

void PutRecorded(ConfigRecord& record, const RecordedBackup& backup) {
  int16_t last = LastUsedEntry(record);
  // If the last entry no longer equals the one redone, the backup is appended instead, so a
  // different entry isn't overwritten.
  if (backup.redo && last == backup.redo_index && record.HISTORY[last] == backup.redone) {
    record.HISTORY[last] = backup.entry;
    return;
  }
  if (last == kHistorySize) {
    // Entry 1 drops out and the rest move down one; last is then 4, so the store below fills entry
    // 5.
    for (int i = 1; i < kHistorySize; ++i) record.HISTORY[i] = record.HISTORY[i + 1];
    last = kHistorySize - 1;
  }
  record.HISTORY[last + 1] = backup.entry;
}

int16_t FINDLASTBACK() { return LastUsedEntry(CurrentRecord()); }

char CYCLELETTER(uint8_t n) { return static_cast<char>(static_cast<uint8_t>(64 + n)); }

uint8_t NEXTCYCLE(int16_t LASTBACK) { return NextCycle(CurrentRecord(), LASTBACK); }

char PREPARELETTER(char choice, int16_t LASTBACK) {
  // An 'R' without a valid entry gets the next set's letter, matching RECORDREDO, which then
  // records a new backup.
  if (choice == 'R' && LASTBACK >= 1 && LASTBACK <= kHistorySize) return CYCLELETTER(HISTORY[LASTBACK].NUMBER);
  return CYCLELETTER(NEXTCYCLE(LASTBACK));
}

SaveOutcome RECORDBACKUP(int16_t LASTBACK) {
  RecordedBackup backup;
  backup.entry.NUMBER = NEXTCYCLE(LASTBACK);
  return STAMPENTRY(backup);
}

SaveOutcome RECORDREDO(int16_t LASTBACK) {
  if (LASTBACK < 1 || LASTBACK > kHistorySize) return RECORDBACKUP(LASTBACK);
  RecordedBackup backup;
  backup.redo = true;
  backup.redo_index = LASTBACK;
  backup.redone = HISTORY[LASTBACK];
  backup.entry.NUMBER = HISTORY[LASTBACK].NUMBER;
  return STAMPENTRY(backup);
}

SaveOutcome STAMPENTRY(RecordedBackup backup) {
  uint16_t hour, minute, second, hundredths;
  GETTIME(hour, minute, second, hundredths);
  uint16_t month = 1, day = 1, year = MINYEAR;
  NUMBERDATE(TODAY(), month, day, year);
  backup.entry.YEAR = year;
  backup.entry.MONTH = month;
  backup.entry.DAY = day;
  backup.entry.HOUR = hour;
  backup.entry.MIN = minute;
  PutRecorded(CurrentRecord(), backup);
  return SAVECONFIG(backup);
}

}  // namespace kelvane
