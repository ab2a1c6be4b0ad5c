// The rules that read and change the history of the last five backups:
// pure rules over a record value, and the routines that apply them to the
// record in use.
#pragma once

#include <cstdint>

#include "app/config.h"

namespace kelvane {

// --- The rules, over any record ---------------------------------------------

// The highest entry in use, 0 when the history is empty.
int16_t LastUsedEntry(const ConfigRecord& record);
// The medium set that follows entry LASTBACK (1 after an empty history or
// past CYCLES).
uint8_t NextCycle(const ConfigRecord& record, int16_t LASTBACK);
// Puts a recorded backup into the history: a redo re-dates the entry it
// redid while that is still the last used one, as it was; otherwise (and for
// a new backup) the entry goes after the last used one, the entries rolling
// over when all five are used. The same rule for the record on the screen
// and for the file as it stands when it is saved.
void PutRecorded(ConfigRecord& record, const RecordedBackup& backup);

// --- The routines, on the record in use ------------------------------------------

int16_t FINDLASTBACK();
// The letter of medium set n: 1 is "A".
char CYCLELETTER(uint8_t n);
uint8_t NEXTCYCLE(int16_t LASTBACK);
// The letter the user is asked to prepare for the choice 'Y' or 'R'.
char PREPARELETTER(char choice, int16_t LASTBACK);
// A new backup into the next entry (PutRecorded); the file is saved.
// Returns how (SAVECONFIG).
SaveOutcome RECORDBACKUP(int16_t LASTBACK);
// The last backup done again: its entry gets the new date and time.
SaveOutcome RECORDREDO(int16_t LASTBACK);
// Stores the current date and time (seconds dropped) in the backup's entry,
// puts it into the record in use and saves it into the file as it then
// stands (SAVECONFIG).
SaveOutcome STAMPENTRY(RecordedBackup backup);

}  // namespace kelvane
