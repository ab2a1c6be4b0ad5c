// Bytes as a fuzz target's report shows them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kelvane {

inline std::string FuzzHex(std::string_view bytes) {
  std::string s;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    s += b;
  }
  return s;
}

}  // namespace kelvane
