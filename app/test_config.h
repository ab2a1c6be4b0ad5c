// For tests: the bytes of a configuration file, through the program's one
// encoder (whose bytes block_test pins down by example).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/config.h"

namespace kelvane {

struct TestEntry {
  uint8_t number;
  uint16_t year, month, day, hour, minute;
};

inline std::string ConfigFileBytes(const std::string& command, uint8_t cycles, uint16_t maxdays,
                                   const std::vector<TestEntry>& history) {
  ConfigRecord record;
  record.BACKCOMM = command;
  record.CYCLES = cycles;
  record.MAXDAYS = maxdays;
  for (size_t k = 0; k < history.size() && k < kHistorySize; ++k) {
    const TestEntry& e = history[k];
    record.HISTORY[k + 1] = BACKHISTTYPE{e.number, e.year, e.month, e.day, e.hour, e.minute};
  }
  return EncodeRecord(record);
}

}  // namespace kelvane
