// The configuration and history record, and the loading and saving of it.
// It holds the backup command, the number of medium sets, the day limit and
// the last five backups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// The longest command the file holds faithfully: a 255th character would
// swallow the 0 that ends it.
constexpr size_t kMaxCommand = 254;

// A configuration record as a value: the record in use, or what a file holds.
struct ConfigRecord {
  std::string BACKCOMM;
  uint8_t CYCLES = 1;
  uint16_t MAXDAYS = 0;  // 0 means remind at every start, not never
  // Indexed 1 to 5 (element 0 is not used): oldest first, empty entries
  // after the used ones.
  BACKHISTTYPE HISTORY[kHistorySize + 1];
  bool operator==(const ConfigRecord&) const = default;
};

// The record in use, alive for the whole run; BACKCOMM, CYCLES, MAXDAYS and
// HISTORY are its fields under the names the units use.
ConfigRecord& CurrentRecord();
extern std::string& BACKCOMM;
extern uint8_t& CYCLES;
extern uint16_t& MAXDAYS;
extern BACKHISTTYPE (&HISTORY)[kHistorySize + 1];

// Full DOS name of the configuration file in use.
extern std::string CONFIGNAME;
// Which file LOADCONFIG read (Host::FileIdentity); "" when none was read.
extern std::string CONFIGIDENTITY;

// --- The file's layout: one encoder, one decoder -------------------------------

// The longest record a file can hold (a command of 255 characters, its 0,
// then the settings and the history), and the bytes taken to decode one: a
// byte more, to tell a file that goes on. Nothing past them is ever read,
// however long the file.
constexpr size_t kLongestRecord = 255 + 1 + 1 + 2 + kHistorySize * 11;
constexpr size_t kRecordReach = kLongestRecord + 1;

// Whether bytes are a record that the encoder would write back as they are
// (bytes after the fifth entry aside): the command ended by its 0, every
// field within the bytes, each used entry a real date and time. What an
// empty entry holds is not looked at.
enum class RecordFault {
  kNone,
  kCommandTooLong,  // the first 0 follows 255 characters: read as CYCLES
  kNotARecord,      // no 0 in reach, cut short, or a used entry that is no date
};

struct DecodedRecord {
  ConfigRecord record;  // as LOADCONFIG reads it, whatever the fault
  RecordFault fault = RecordFault::kNone;
};

// A record in the file's layout: n + 59 bytes for a command of n characters.
std::string EncodeRecord(const ConfigRecord& record);
// A record from the first bytes of a file (at least kRecordReach of them
// where the file has so many): bytes past the end count as 0, bytes after
// the fifth entry are ignored.
DecodedRecord DecodeRecord(std::string_view bytes);

// --- The record's file ------------------------------------------------------------

// Resets the record to its defaults and CONFIGNAME to "".
void InitConfig();
// Fills the record from CONFIGNAME through the block stream, or with the
// defaults when it does not exist. Nothing is validated.
void LOADCONFIG();

// The one backup of a run, as a value: `entry` is what was recorded; for a
// redo, `redone` is the entry at index `redo_index` as it was when the
// backup began.
struct RecordedBackup {
  BACKHISTTYPE entry;
  bool redo = false;
  int16_t redo_index = 0;
  BACKHISTTYPE redone;
};
// How SAVECONFIG left the file.
enum class SaveOutcome {
  kUpdated,   // the entry put into the file as it stood (or the file made anew)
  kRestored,  // the file had been damaged since it was loaded: written whole
              // from the record, with the one new entry
};
// The save after a backup: puts `backup` into CONFIGNAME as the file stands
// now, under its lock, so that what another writer changed meanwhile stays
// (the history rules' PutRecorded). Only a file without a RecordFault is
// merged into; any other is written from the record in use (the record as
// loaded with its one new entry), so no history is lost. The record in use
// then holds what was written. The save fails (exit kSaveFailedExit, the
// file untouched) when the name now leads to another file than the one
// loaded; a file that is gone is written anew from the record.
SaveOutcome SAVECONFIG(const RecordedBackup& backup);

}  // namespace kelvane
