#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

std::string Utf8(std::string_view text, bool act_on_controls) {
  std::string out = ">";
  AppendCp437AsUtf8(text, act_on_controls, &out);
  return out;
}

TEST(Cp437, GlyphsInUtf8AndNoEscapeSequence) {
  EXPECT_EQ(Utf8("plain text", true), ">plain text");
  EXPECT_EQ(Utf8("\xB0\xC4\xDA\xBA", true), ">░─┌║");
  EXPECT_EQ(Utf8(std::string("\x1b[31m\x9b\x7f\x00\xFF", 9), true), ">←[31m¢⌂  ");
  // Only the controls a terminal acts on pass, and only when asked.
  EXPECT_EQ(Utf8("a\a\b\t\n\rb", true), ">a\a\b\t\n\rb");
  EXPECT_EQ(Utf8("a\a\b\t\n\rb", false), ">a•◘○◙♪b");
  EXPECT_STREQ(Cp437Glyph(1), "☺");
}

}  // namespace
}  // namespace kelvane
