#include "support/dates3.h"

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/memory/memory_host.h"

namespace kelvane {
namespace {

struct Date {
  uint16_t month, day, year;
};

TEST(DateNumberTest, KnownDays) {
  struct Case {
    Date date;
    int32_t number;
    // clang-format off
  } cases[] = {
      {{1, 1, 1583}, 1},          {{12, 31, 1583}, 365},      {{1, 1, 1584}, 366},
      {{3, 1, 1584}, 426},        {{1, 1, 1980}, 145002},     {{1, 1, 2000}, 152307},
      {{12, 31, 2300}, 262244},   {{12, 31, 1582}, 365},  // before 1583: the day of the year
      {{2, 29, 1500}, 60},        {{1, 0, 1583}, 0},
  };
  // clang-format on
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

// Days around the leap rules (every 4th year, not the 100th, but the
// 400th) and the ends of the counted range, numbered by another calendar.
TEST(NumberDateTest, KnownNumbersBothWays) {
  struct Case {
    int32_t number;
    Date date;
    // clang-format off
  } cases[] = {
      {1, {1, 1, 1583}},
      {365, {12, 31, 1583}},
      {425, {2, 29, 1584}},
      {426, {3, 1, 1584}},
      {6269, {2, 29, 1600}},
      {6270, {3, 1, 1600}},
      {42793, {2, 28, 1700}},
      {42794, {3, 1, 1700}},
      {79317, {2, 28, 1800}},
      {79318, {3, 1, 1800}},
      {115841, {2, 28, 1900}},
      {115842, {3, 1, 1900}},
      {149378, {12, 25, 1991}},
      {152366, {2, 29, 2000}},
      {152367, {3, 1, 2000}},
      {161132, {2, 29, 2024}},
      {188890, {2, 28, 2100}},
      {188891, {3, 1, 2100}},
      {261879, {12, 31, 2299}},
      {262244, {12, 31, 2300}},
  };
  // clang-format on
  for (const Case& c : cases) {
    uint16_t m = 0, d = 0, y = 0;
    NUMBERDATE(c.number, m, d, y);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.date.year * 10000 + c.date.month * 100 + c.date.day) << c.number;
    EXPECT_EQ(DATENUMBER(c.date.month, c.date.day, c.date.year), c.number) << c.number;
  }
}

// Every number of the counted range gives a date of the range that numbers
// back to it, and the dates follow one another.
TEST(NumberDateTest, RoundTripOverTheWholeRange) {
  uint16_t last_m = 12, last_d = 31, last_y = MINYEAR - 1;
  int failures = 0;
  for (int32_t n = 1; n <= 262244 && failures < 10; ++n) {
    uint16_t m = 0, d = 0, y = 0;
    NUMBERDATE(n, m, d, y);
    const bool next_day = y == last_y && m == last_m && d == last_d + 1;
    const bool next_month = y == last_y && m == last_m + 1 && d == 1;
    const bool next_year = y == last_y + 1 && m == 1 && d == 1 && last_m == 12 && last_d == 31;
    if (DATENUMBER(m, d, y) != n || !(next_day || next_month || next_year)) {
      ADD_FAILURE() << n << ": " << y << "-" << m << "-" << d << " after " << last_y << "-" << last_m << "-"
                    << last_d;
      ++failures;
    }
    last_m = m;
    last_d = d;
    last_y = y;
  }
  EXPECT_EQ(last_y * 10000 + last_m * 100 + last_d, MAXYEAR * 10000 + 1231);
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
