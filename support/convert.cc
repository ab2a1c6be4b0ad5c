/*
 * Builds number and time texts on INTSTR, whose padding and length limit therefore apply
 * throughout.
 */
#include "support/convert.h"

#include <algorithm>

#include "support/strings.h"

namespace kelvane {

std::string INTSTR(int32_t NUMBER, int16_t FIELD) {
  std::string digits = std::to_string(NUMBER);
  // The sign test must come first, since a negative FIELD would convert to a huge size.
  if (FIELD > 0 && static_cast<size_t>(FIELD) > digits.size())
    digits.insert(0, static_cast<size_t>(FIELD) - digits.size(), ' ');
  return Cap255(std::move(digits));
}

std::string LEADINGZEROS(int32_t N, int16_t FIELD) {
  std::string s = INTSTR(N, FIELD);
  std::replace(s.begin(), s.end(), ' ', '0');
  return s;
}

std::string TIMESTRING(uint16_t HOUR, uint16_t MIN) {
  const char* suffix = HOUR >= 12 ? "pm" : "am";
  int32_t hour = HOUR;
  // 13 becomes 1; 0 becomes 12 below.
  if (hour > 12) hour -= 12;
  if (hour == 0) hour = 12;
  return Cap255(INTSTR(hour, 0) + ":" + LEADINGZEROS(MIN, 2) + " " + suffix);
}

}  // namespace kelvane
