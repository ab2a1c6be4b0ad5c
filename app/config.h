// The configuration and history record, and the loading and saving of it.
// It holds the backup command, the number of medium sets, the day limit and
// the last five backups.
#pragma once

#include <cstddef>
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

// The longest command the file holds faithfully: a 255th character would
// swallow the 0 that ends it.
constexpr size_t kMaxCommand = 254;

// A configuration record as a value, for a file other than the one in use.
struct ConfigRecord {
  std::string BACKCOMM;
  uint8_t CYCLES = 1;
  uint16_t MAXDAYS = 0;
  BACKHISTTYPE HISTORY[kHistorySize + 1];
  bool operator==(const ConfigRecord&) const = default;
};

// The file's layout, field by field in the order of its bytes; every reader,
// writer and check of the file walks this one description. `walk` offers
// Text(std::string&) for the command and its ending 0, Byte(uint8_t&) and
// Word(uint16_t&) for a 16-bit value stored high byte first.
template <class Walk>
void WalkLayout(ConfigRecord& record, Walk& walk) {
  walk.Text(record.BACKCOMM);
  walk.Byte(record.CYCLES);
  walk.Word(record.MAXDAYS);
  for (int I = 1; I <= kHistorySize; ++I) {
    BACKHISTTYPE& entry = record.HISTORY[I];
    walk.Byte(entry.NUMBER);
    walk.Word(entry.YEAR);
    walk.Word(entry.MONTH);
    walk.Word(entry.DAY);
    walk.Word(entry.HOUR);
    walk.Word(entry.MIN);
  }
}

// The record in use as a value, and back.
ConfigRecord CurrentRecord();
void SetRecord(const ConfigRecord& record);

// Resets the record to its defaults and CONFIGNAME to "".
void InitConfig();
// Fills the record from CONFIGNAME, or with the defaults when it does not
// exist. Nothing is validated.
void LOADCONFIG();
// Writes the record to CONFIGNAME: n + 59 bytes for a command of n characters.
void SAVECONFIG();

// A record in the file's layout, as SAVECONFIG writes it; without an
// argument, the record in use.
std::string RecordBytes(const ConfigRecord& record);
std::string RecordBytes();
// A record from a file's bytes as LOADCONFIG reads them: bytes past the end
// count as 0, bytes after the fifth entry are ignored. *whole (when given)
// tells whether every field lay within the bytes.
ConfigRecord ReadRecord(const std::string& bytes, bool* whole = nullptr);
// Fills the record in use from a file's bytes, as ReadRecord.
void ParseRecord(const std::string& bytes);
// The whole content of an open file.
std::string ReadWhole(ByteFile& file);

// Whether bytes are a record that SAVECONFIG would write back as they are
// (bytes after the fifth entry aside): the command ended by its 0, every
// field within the bytes, each used entry a real date and time. What an
// empty entry holds is not looked at.
enum class RecordFault {
  kNone,
  kCommandTooLong,  // the first 0 follows 255 characters: read as CYCLES
  kNotARecord,      // no 0 in reach, cut short, or a used entry that is no date
};
RecordFault CheckRecord(const std::string& bytes);

// The one backup of a run, for the save after the backup program: `entry` is
// what was recorded; for a redo, `redone` is the entry at index `redo_index`
// as it was loaded.
struct RecordedBackup {
  BACKHISTTYPE entry;
  bool redo = false;
  int16_t redo_index = 0;
  BACKHISTTYPE redone;
};
// How SAVEBACKUP left the file.
enum class SaveOutcome {
  kUpdated,   // the entry put into the file as it stood (or the file made anew)
  kRestored,  // the file had been damaged since it was loaded: written whole
              // from the record, with the one new entry
};
// Puts `backup` into the file as it stands now, under the file's lock, so
// that what another writer changed meanwhile stays: a redo re-dates the
// entry it redid when that is still the last one, and otherwise (like a new
// backup) adds `backup.entry` after the last used entry, rolling the entries
// over when all five are used. Only a file that CheckRecord accepts is
// merged into; any other is written from the record as loaded with its one
// new entry (the record in use), so no history is lost. The record then
// holds what was written. The save fails (exit kSaveFailedExit, the file
// untouched) when the name now leads to another file than the one loaded; a
// file that is gone is written anew from the record.
SaveOutcome SAVEBACKUP(const RecordedBackup& backup);

}  // namespace kelvane
