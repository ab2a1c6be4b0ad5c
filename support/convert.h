// Numbers as text, in a field or with leading zeros, and 12-hour times.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

// The decimal form, right-aligned by blanks in FIELD characters; never cut.
std::string INTSTR(int32_t NUMBER, int16_t FIELD);
// INTSTR with every blank made "0".
std::string LEADINGZEROS(int32_t N, int16_t FIELD);
// 12-hour clock: "12:05 am", "1:30 pm".
std::string TIMESTRING(uint16_t HOUR, uint16_t MIN);

}  // namespace kelvane
