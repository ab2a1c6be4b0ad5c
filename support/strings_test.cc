/*
 * Checks the text helpers by comparing their results with literal texts, mostly from tables of
 * cases. The edges get the most attention: empty texts, positions 0 and 255, widths 0 to 255, and
 * inputs longer than 255 characters. No fixture or runtime start-up is needed, since the helpers
 * work on their arguments alone, and the tests do not depend on one another.
 */
#include "support/strings.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(BeforeAfterTest, SplitAtFirstOccurrence) {
  struct Case {
    const char* source;
    const char* target;
    const char* before;
    const char* after;
    // clang-format off
  } cases[] = {
      {"aXbXc", "X", "a", "bXc"},
      {"abc", ";", "abc", ""},      // not found
      {"abc", "", "", "abc"},       // empty target: found at position 1
      {"abc", "B", "abc", ""},      // case matters
      {"", "", "", ""},             // nothing is found in an empty source
      {"", "x", "", ""},
      {"abc", "abcd", "abc", ""},   // longer than the source
      {"abc", "c", "ab", ""},
      {"abc", "abc", "", ""},
      {"ab::cd::ef", "::", "ab", "cd::ef"},
      {"prog.exe /a /b", " ", "prog.exe", "/a /b"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Both halves are checked from one row, so a row also shows how they differ when the target is
    // missing: all of the source in front, nothing behind.
    EXPECT_EQ(BEFORE(c.source, c.target), c.before) << "'" << c.source << "' '" << c.target << "'";
    EXPECT_EQ(AFTER(c.source, c.target), c.after) << "'" << c.source << "' '" << c.target << "'";
  }
}

TEST(BeforeAfterTest, ResultsKeepTheirFirst255Characters) {
  // The separator is the 301st character, so this also shows that the whole SOURCE is searched and
  // only the results are cut.
  const std::string long_text = std::string(300, 'a') + ";" + std::string(300, 'b');
  EXPECT_EQ(BEFORE(long_text, ";"), std::string(255, 'a'));
  EXPECT_EQ(AFTER(long_text, ";"), std::string(255, 'b'));
}

TEST(PluralTest, CountedNouns) {
  EXPECT_EQ(PLURAL(0, "day"), "0 days");
  EXPECT_EQ(PLURAL(1, "day"), "1 day");
  EXPECT_EQ(PLURAL(2, "day"), "2 days");
  // Only exactly 1 is singular; the sign is not ignored.
  EXPECT_EQ(PLURAL(-1, "day"), "-1 days");
  EXPECT_EQ(PLURAL(1, ""), "1 ");
  EXPECT_EQ(PLURAL(INT32_MIN, "day"), "-2147483648 days");
  // The number and blank take 2 of the 255 characters, which leaves 253 for the noun; the added
  // "s" falls to the cut as well.
  EXPECT_EQ(PLURAL(5, std::string(300, 'x')), "5 " + std::string(253, 'x'));
}

TEST(ReplicateTest, Counts) {
  EXPECT_EQ(REPLICATE('-', 0), "");
  EXPECT_EQ(REPLICATE('-', 3), "---");
  // 255 is the largest count a uint8_t can carry, and it is also the longest text allowed.
  EXPECT_EQ(REPLICATE('\xC4', 255), std::string(255, '\xC4'));
}

TEST(OverlayTest, WritesOverAndPads) {
  struct Case {
    std::string new_text, str;
    uint8_t pos;
    std::string want;
  } cases[] = {
      {"XY", "abcdef", 3, "abXYef"},
      {"XY", "abc", 3, "abXY"},
      {"XY", "ab", 5, "ab..XY"},
      {"", "ab", 5, "ab.."},  // an empty text still lengthens to POS - 1
      {"", "abcdef", 2, "abcdef"},
      {"XY", "abcdef", 1, "XYcdef"},
      {"XYZ", "", 254, std::string(253, '.') + "XY"},  // cut to end at 255
      {"Q", std::string(255, 'a'), 255, std::string(254, 'a') + "Q"},
      {"XY", std::string(300, 'a'), 1, "XY" + std::string(253, 'a')},
      // Position 0 lies in front of the text: its character is lost.
      {"XYZ", "abcdef", 0, "YZcdef"},
      {"", "ab", 0, "ab"},
  };
  for (const Case& c : cases) {
    // The pad is a dot so that filled places stand out from blanks. The position is widened to int
    // for the message because a stream would print a uint8_t as a character.
    EXPECT_EQ(OVERLAY(c.new_text, c.str, c.pos, '.'), c.want)
        << "'" << c.new_text << "' over '" << c.str << "' at " << int{c.pos};
  }
}

TEST(AlignTest, LeftRightCentre) {
  EXPECT_EQ(LEFT("abc", 5, '.'), "abc..");
  EXPECT_EQ(LEFT("abcdef", 4, '.'), "abcd");
  EXPECT_EQ(LEFT("abc", 0, '.'), "");
  EXPECT_EQ(LEFT("abc", 3, '.'), "abc");

  EXPECT_EQ(RIGHT("abc", 5, '.'), "..abc");
  EXPECT_EQ(RIGHT("abcdef", 4, '.'), "abcd");  // the end is dropped
  EXPECT_EQ(RIGHT("abc", 0, '.'), "");

  // Three places are spare: 3 / 2 = 1 goes in front and the other 2 behind.
  EXPECT_EQ(CENTRE("ab", 5, '.'), ".ab..");  // the odd pad goes right
  EXPECT_EQ(CENTRE("ab", 6, '.'), "..ab..");
  EXPECT_EQ(CENTRE("abcdef", 4, '.'), "abcd");
  EXPECT_EQ(CENTRE("", 3, '.'), "...");
  EXPECT_EQ(CENTRE("abc", 3, '.'), "abc");
  EXPECT_EQ(CENTRE("", 0, '.'), "");
}

TEST(AlignTest, EmptyTextGivesWidthPads) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int width = 0; width <= 255; ++width) {
    const std::string pads(static_cast<size_t>(width), '.');
    const uint8_t w = static_cast<uint8_t>(width);
    EXPECT_EQ(RIGHT("", w, '.'), pads);
    EXPECT_EQ(LEFT("", w, '.'), pads);
    EXPECT_EQ(CENTRE("", w, '.'), pads);
  }
}

TEST(AlignTest, LongTextIsCutToWidth) {
  // Longer than the widest possible field, so all three routines must cut and none has room to
  // pad; RIGHT and LEFT then agree.
  const std::string text(400, 'z');
  EXPECT_EQ(LEFT(text, 255, '.'), std::string(255, 'z'));
  EXPECT_EQ(RIGHT(text, 255, '.'), std::string(255, 'z'));
  EXPECT_EQ(CENTRE(text, 255, '.'), std::string(255, 'z'));
}

TEST(StripTest, Options) {
  struct Case {
    const char* str;
    char opt;
    char ch;
    const char* want;
    // clang-format off
  } cases[] = {
      {"  ab  ", 'B', ' ', "ab"},
      {"  ab  ", 'b', ' ', "ab"},
      {"xxaxx", 'l', 'x', "axx"},
      {"xxaxx", 'L', 'x', "axx"},
      {"xxaxx", 'T', 'x', "xxa"},
      {"xxaxx", 't', 'x', "xxa"},
      {"xxx", 'B', 'x', ""},
      {"xxx", 'L', 'x', ""},
      {"xxx", 'T', 'x', ""},
      {"", 'B', 'x', ""},
      {" ab ", 'Q', ' ', " ab "},  // any other option changes nothing
      {" ab ", '\0', ' ', " ab "},
      {"Xab", 'L', 'x', "Xab"},  // the character is compared exactly
      {"a b", 'B', ' ', "a b"},  // inner characters stay
  };
  // clang-format on
  for (const Case& c : cases) {
    // The option is printed too, since several rows share a text and differ only there.
    EXPECT_EQ(STRIP(c.str, c.opt, c.ch), c.want) << "'" << c.str << "' " << c.opt;
  }
}

TEST(UppercaseTest, OnlyLettersAToZ) {
  EXPECT_EQ(UPPERCASE("a1b-z"), "A1B-Z");
  EXPECT_EQ(UPPERCASE("c:\\work\\x.kvc"), "C:\\WORK\\X.KVC");
  // These four bytes sit directly beside the two letter ranges, so a range test that is off by one
  // at either end would change one of them.
  EXPECT_EQ(UPPERCASE("`{@["), "`{@[");  // neighbours of a-z and A-Z
  // Code page 437 letters above 127 (here small c cedilla, small a umlaut).
  EXPECT_EQ(UPPERCASE("\x87\x84\xFF"), "\x87\x84\xFF");
  EXPECT_EQ(UPPERCASE(""), "");
  // Covers the cut and the conversion together: 300 letters go in, and the 255 that remain are all
  // converted.
  EXPECT_EQ(UPPERCASE(std::string(300, 'q')), std::string(255, 'Q'));
}

TEST(Cap255Test, KeepsTheFirst255) {
  // The input has 257 characters, so the cut takes the "b" and one "a" from the end.
  EXPECT_EQ(Cap255(std::string(256, 'a') + "b"), std::string(255, 'a'));
  EXPECT_EQ(Cap255("short"), "short");
}

}  // namespace
}  // namespace kelvane
