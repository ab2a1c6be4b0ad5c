#include "support/dates3.h"

#include "platform/dos/dos.h"

namespace kelvane {

const char* const MONTHSTR[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                  "July", "August",  "September", "October", "November", "December"};

namespace {

// The day of a common year on which each month ends.
constexpr uint16_t MONTHS[12] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool ISLEAP(uint16_t YEAR) {
  if (YEAR % 100 != 0) return YEAR % 4 == 0;
  return YEAR % 400 == 0;
}

// Leap years from year 1 to `year`.
int32_t LeapsThrough(int32_t year) { return year / 4 - year / 100 + year / 400; }

// Days from 1 January 1583 to 1 January of `year` (1583 or later): the sum
// over the years before it, done in closed form so that a year far in the
// future costs no loop. 65535 gives about 23.3 million, well inside 32 bits.
int32_t DaysBefore(int32_t year) {
  return 365 * (year - MINYEAR) + LeapsThrough(year - 1) - LeapsThrough(MINYEAR - 1);
}

}  // namespace

STR9 MONTHSTRING(uint16_t MONTHNUM) {
  if (MONTHNUM < 1 || MONTHNUM > 12) return "";
  return MONTHSTR[MONTHNUM];
}

int32_t DATENUMBER(uint16_t MONTH, uint16_t DAY, uint16_t YEAR) {
  int32_t total = 0;
  if (YEAR > MINYEAR) total += DaysBefore(YEAR);
  if (MONTH > 2 && MONTH <= 12) {
    total += MONTHS[MONTH - 2] + DAY + (ISLEAP(YEAR) ? 1 : 0);
  } else {
    total += DAY + (MONTH == 2 ? 31 : 0);
  }
  return total;
}

void NUMBERDATE(int32_t DATENUM, uint16_t& MONTH, uint16_t& DAY, uint16_t& YEAR) {
  if (DATENUM < 0) DATENUM = 0;
  if (DATENUM > DaysBefore(MAXYEAR + 1)) {
    YEAR = MAXYEAR;
    return;
  }
  // No year has more than 366 days, so this never passes the year sought;
  // the loop then steps at most a few years forward.
  int32_t year = MINYEAR + (DATENUM > 0 ? (DATENUM - 1) / 366 : 0);
  while (DaysBefore(year + 1) < DATENUM) ++year;
  const int32_t remainder = DATENUM - DaysBefore(year);
  YEAR = static_cast<uint16_t>(year);

  const int32_t leap = ISLEAP(YEAR) ? 1 : 0;
  int32_t previous_end = 0;
  for (int month = 1; month <= 12; ++month) {
    const int32_t end = MONTHS[month - 1] + (month >= 2 ? leap : 0);
    if (end >= remainder) {
      MONTH = static_cast<uint16_t>(month);
      DAY = static_cast<uint16_t>(remainder - previous_end);
      return;
    }
    previous_end = end;
  }
}

int32_t TODAY() {
  uint16_t year, month, day, day_of_week;
  GETDATE(year, month, day, day_of_week);
  return DATENUMBER(month, day, year);
}

}  // namespace kelvane
