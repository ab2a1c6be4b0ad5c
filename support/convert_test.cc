#include "support/convert.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(IntStrTest, FieldWidths) {
  struct Case {
    int32_t number;
    int16_t field;
    const char* want;
  } cases[] = {
      {42, 5, "   42"},
      {42, 0, "42"},
      {42, 2, "42"},
      {-42, 2, "-42"},  // never cut
      {-42, 4, " -42"},
      {7, -3, "7"},
      {0, 1, "0"},
      {0, 3, "  0"},
      {INT32_MIN, 0, "-2147483648"},
      {INT32_MAX, 12, "  2147483647"},
      {123, INT16_MIN, "123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(INTSTR(c.number, c.field), c.want) << c.number << ":" << c.field;
  }
}

// A field wider than a text can hold keeps the first 255 characters.
TEST(IntStrTest, WideFieldKeepsFirst255) {
  EXPECT_EQ(INTSTR(5, 255), std::string(254, ' ') + "5");
  EXPECT_EQ(INTSTR(5, INT16_MAX), std::string(255, ' '));
}

TEST(LeadingZerosTest, BlanksBecomeZeros) {
  EXPECT_EQ(LEADINGZEROS(7, 2), "07");
  EXPECT_EQ(LEADINGZEROS(0, 2), "00");
  EXPECT_EQ(LEADINGZEROS(123, 2), "123");
  EXPECT_EQ(LEADINGZEROS(-5, 4), "00-5");  // the sign stays behind the zeros
  EXPECT_EQ(LEADINGZEROS(9, 0), "9");
}

TEST(TimeStringTest, TwelveHourClock) {
  struct Case {
    uint16_t hour, min;
    const char* want;
    // clang-format off
  } cases[] = {
      {0, 5, "12:05 am"},  {11, 59, "11:59 am"}, {12, 0, "12:00 pm"}, {13, 30, "1:30 pm"},
      {23, 59, "11:59 pm"}, {1, 0, "1:00 am"},   {9, 7, "9:07 am"},
      {24, 0, "12:00 pm"},  // not a valid hour, but no surprise either
      // Stored values that no clock gives follow the same steps.
      {25, 61, "13:61 pm"}, {12, 100, "12:100 pm"}, {65535, 65535, "65523:65535 pm"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(TIMESTRING(c.hour, c.min), c.want) << c.hour << ":" << c.min;
  }
}

}  // namespace
}  // namespace kelvane
