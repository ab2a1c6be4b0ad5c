// The rules that read and change the history of the last five backups.
#pragma once

#include <cstdint>

#include "app/config.h"

namespace kelvane {

// The highest entry in use, 0 when the history is empty.
int16_t FINDLASTBACK();
// The letter of medium set n: 1 is "A".
char CYCLELETTER(uint8_t n);
// The medium set that follows the last backup (1 after an empty history or
// past CYCLES).
uint8_t NEXTCYCLE(int16_t LASTBACK);
// The letter the user is asked to prepare for the choice 'Y' or 'R'.
char PREPARELETTER(char choice, int16_t LASTBACK);
// A new backup into the next entry, rolling the entries over when all five
// are used; the file is rewritten. Returns how (SAVEBACKUP).
SaveOutcome RECORDBACKUP(int16_t LASTBACK);
// The last backup done again: its entry gets the new date and time.
SaveOutcome RECORDREDO(int16_t LASTBACK);
// Stores the current date and time (seconds dropped) in entry i and saves
// that one backup into the file as it then stands (SAVEBACKUP).
SaveOutcome STAMPENTRY(int16_t i);

}  // namespace kelvane
