// For tests: the bytes of a configuration file, written from the layout
// itself rather than through the program's own save, so that each can check
// the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

struct TestEntry {
  uint8_t number;
  uint16_t year, month, day, hour, minute;
};

inline std::string ConfigFileBytes(const std::string& command, uint8_t cycles, uint16_t maxdays,
                                   const std::vector<TestEntry>& history) {
  std::string bytes = command;
  auto word = [&bytes](uint16_t w) {
    bytes += static_cast<char>(w >> 8);
    bytes += static_cast<char>(w & 0xFF);
  };
  bytes += '\0';
  bytes += static_cast<char>(cycles);
  word(maxdays);
  for (size_t k = 0; k < 5; ++k) {
    TestEntry e = k < history.size() ? history[k] : TestEntry{0, 0, 0, 0, 0, 0};
    bytes += static_cast<char>(e.number);
    word(e.year);
    word(e.month);
    word(e.day);
    word(e.hour);
    word(e.minute);
  }
  return bytes;
}

}  // namespace kelvane
