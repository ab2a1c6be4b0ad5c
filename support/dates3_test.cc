#include "support/dates3.h"

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/memory_host.h"

namespace kelvane {
namespace {

struct Date {
  uint16_t month, day, year;
};

TEST(DateNumberTest, KnownDays) {
  struct Case {
    Date date;
    int32_t number;
  } cases[] = {
      {{1, 1, 1583}, 1},          {{12, 31, 1583}, 365},      {{1, 1, 1584}, 366},
      {{3, 1, 1584}, 426},        {{1, 1, 1980}, 145002},     {{1, 1, 2000}, 152307},
      {{12, 31, 2300}, 262244},   {{12, 31, 1582}, 365},  // before 1583: the day of the year
      {{2, 29, 1500}, 60},        {{1, 0, 1583}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DATENUMBER(c.date.month, c.date.day, c.date.year), c.number)
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
}

TEST(DateNumberTest, DaysOutsideTheMonthRollOver) {
  EXPECT_EQ(DATENUMBER(2, 29, 1900), DATENUMBER(3, 1, 1900));
  EXPECT_EQ(DATENUMBER(3, 0, 2000), DATENUMBER(2, 29, 2000));
  EXPECT_EQ(DATENUMBER(1, 32, 2001), DATENUMBER(2, 1, 2001));
}

// Months outside 1-12 read nothing beyond the table: they count as January.
TEST(DateNumberTest, MonthOutsideRangeCountsAsJanuary) {
  for (uint16_t month : {0, 13, 100, 65535}) {
    EXPECT_EQ(DATENUMBER(month, 5, 2000), DATENUMBER(1, 5, 2000)) << month;
  }
}

// The largest arguments stay inside 32 bits (the sanitizer build checks).
TEST(DateNumberTest, LargestArgumentsDoNotOverflow) {
  const int32_t n = DATENUMBER(12, 65535, 65535);
  EXPECT_GT(n, DATENUMBER(12, 31, 65534));
  EXPECT_EQ(DATENUMBER(1, 1, 65535) - DATENUMBER(1, 1, 65534), 365);
}

// Every day of the counted range, walked one at a time: the numbers run on
// without a gap and NUMBERDATE gives each date back.
TEST(NumberDateTest, RoundTripOverTheWholeRange) {
  const uint16_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t expected = 0;
  int failures = 0;
  for (uint16_t year = MINYEAR; year <= MAXYEAR; ++year) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (uint16_t month = 1; month <= 12; ++month) {
      const uint16_t days = month_days[month - 1] + (month == 2 && leap ? 1 : 0);
      for (uint16_t day = 1; day <= days; ++day) {
        ++expected;
        const int32_t n = DATENUMBER(month, day, year);
        uint16_t m = 0, d = 0, y = 0;
        NUMBERDATE(n, m, d, y);
        if (n != expected || m != month || d != day || y != year) {
          ADD_FAILURE() << year << "-" << month << "-" << day << ": number " << n << " (want "
                        << expected << "), back " << y << "-" << m << "-" << d;
          if (++failures > 10) return;
        }
      }
    }
  }
  EXPECT_EQ(expected, 262244);
}

// Day 0 is "0 January 1583"; a negative number, before the counted days,
// gives the same.
TEST(NumberDateTest, DayZeroAndBelow) {
  for (int32_t n : {0, -1, -366, INT32_MIN}) {
    uint16_t m = 9, d = 9, y = 9;
    NUMBERDATE(n, m, d, y);
    EXPECT_EQ(y, 1583) << n;
    EXPECT_EQ(m, 1) << n;
    EXPECT_EQ(d, 0) << n;
  }
}

TEST(NumberDateTest, PastTheLastYearKeepsMonthAndDay) {
  for (int32_t n : {262245, 300000, INT32_MAX}) {
    uint16_t m = 7, d = 4, y = 0;
    NUMBERDATE(n, m, d, y);
    EXPECT_EQ(y, 2300) << n;
    EXPECT_EQ(m, 7) << n;
    EXPECT_EQ(d, 4) << n;
  }
}

TEST(MonthStringTest, NamesAndOutOfRange) {
  const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                         "July",    "August",   "September", "October", "November", "December"};
  for (uint16_t m = 1; m <= 12; ++m) EXPECT_EQ(MONTHSTRING(m), names[m - 1]);
  EXPECT_EQ(MONTHSTRING(9).size(), 9u);
  EXPECT_EQ(MONTHSTRING(0), "");
  EXPECT_EQ(MONTHSTRING(13), "");
  EXPECT_EQ(MONTHSTRING(65535), "");
}

TEST(TodayTest, UsesTheDosDate) {
  MemoryHost host;
  host.SetClock(DosDate{2000, 1, 1, 6}, DosTime{});
  StartRuntime(host);
  EXPECT_EQ(TODAY(), 152307);
  host.SetClock(DosDate{1980, 1, 1, 2}, DosTime{});
  EXPECT_EQ(TODAY(), 145002);
}

}  // namespace
}  // namespace kelvane
