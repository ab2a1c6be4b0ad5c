// The configuration and history record, and the loading and saving of it.
// It holds the backup command, the number of medium sets, the day limit and
// the last five backups.
#pragma once

#include <cstdint>
#include <string>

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

// Resets the record to its defaults and CONFIGNAME to "".
void InitConfig();
// Fills the record from CONFIGNAME, or with the defaults when it does not
// exist. Nothing is validated.
void LOADCONFIG();
// Writes the record to CONFIGNAME: n + 59 bytes for a command of n characters.
void SAVECONFIG();

}  // namespace kelvane
