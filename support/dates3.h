// Dates as day numbers and back, today's day number, the month names.
// 1 January 1583 is day 1.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

constexpr uint16_t MINYEAR = 1583;
constexpr uint16_t MAXYEAR = 2300;

// Text of at most 9 characters.
using STR9 = std::string;

// The English month names, indexed 1 to 12 (element 0 is unused).
extern const char* const MONTHSTR[13];

// The month's name. A month outside 1-12 gives "" (nothing outside the table
// is read).
STR9 MONTHSTRING(uint16_t MONTHNUM);
// The day number of a date; the arguments are not validated (day 0 is the
// last day of the month before, 29 February of a common year is 1 March, a
// year before 1583 gives the day of that year). A month outside 1-12 counts
// as January.
// Month first, then day and year, here and in NUMBERDATE.
int32_t DATENUMBER(uint16_t MONTH, uint16_t DAY, uint16_t YEAR);
// The date of a day number. Day 0 is "0 January 1583", and so is every
// negative number. Past 31 December 2300 the year is 2300 and MONTH and DAY
// keep the caller's values.
void NUMBERDATE(int32_t DATENUM, uint16_t& MONTH, uint16_t& DAY, uint16_t& YEAR);
// The day number of today's DOS date.
int32_t TODAY();

}  // namespace kelvane
