// The configuration and history record, and the loading and saving of it.
// It holds the backup command, the number of medium sets, the day limit and
// the last five backups.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"

namespace kelvane {

constexpr uint8_t MAXCYCLE = 5;  // declared only: a loaded CYCLES is not checked
constexpr int kHistorySize = 5;

// One history entry; NUMBER 0 marks it empty, otherwise it names medium set
// NUMBER (1 is A).
struct BACKHISTTYPE {
  uint8_t NUMBER = 0;
  uint16_t YEAR = 0;
  uint16_t MONTH = 0;
  uint16_t DAY = 0;
  uint16_t HOUR = 0;
  uint16_t MIN = 0;
  bool operator==(const BACKHISTTYPE&) const = default;
};

// The record, alive for the whole run.
extern std::string BACKCOMM;
extern uint8_t CYCLES;
extern uint16_t MAXDAYS;  // 0 means remind at every start, not never
// Indexed 1 to 5 (element 0 is not used): oldest first, empty entries after
// the used ones.
extern BACKHISTTYPE HISTORY[kHistorySize + 1];

// Full DOS name of the configuration file in use.
extern std::string CONFIGNAME;
// Which file LOADCONFIG read (Host::FileIdentity); "" when none was read.
extern std::string CONFIGIDENTITY;

// Resets the record to its defaults and CONFIGNAME to "".
void InitConfig();
// Fills the record from CONFIGNAME, or with the defaults when it does not
// exist. Nothing is validated.
void LOADCONFIG();
// Writes the record to CONFIGNAME: n + 59 bytes for a command of n characters.
void SAVECONFIG();

// The record in the file's layout, as SAVECONFIG writes it.
std::string RecordBytes();
// Fills the record from a file's bytes as LOADCONFIG reads them: bytes past
// the end count as 0, bytes after the fifth entry are ignored.
void ParseRecord(const std::string& bytes);
// The whole content of an open file.
std::string ReadWhole(ByteFile& file);

// The one backup of a run, for the save after the backup program: `entry` is
// what was recorded; for a redo, `redone` is the entry at index `redo_index`
// as it was loaded.
struct RecordedBackup {
  BACKHISTTYPE entry;
  bool redo = false;
  int16_t redo_index = 0;
  BACKHISTTYPE redone;
};
// Puts `backup` into the file as it stands now, under the file's lock, so
// that what another writer changed meanwhile stays: a redo re-dates the
// entry it redid when that is still the last one, and otherwise (like a new
// backup) adds `backup.entry` after the last used entry, rolling the entries
// over when all five are used. The record then holds what was written. The
// save fails (exit kSaveFailedExit, the file untouched) when the name now
// leads to another file than the one loaded; a file that is gone is written
// anew from the record.
void SAVEBACKUP(const RecordedBackup& backup);

}  // namespace kelvane
