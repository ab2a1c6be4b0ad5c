/*
 * Checks the key mapping, the code page conversion and the control events without needing a
 * console, since events are built by hand. One table fixes the expected pair for each event, and a
 * second test compares the mapping with DecodeKey on the bytes a terminal sends for the same key.
 * A change to scan codes on one side only therefore shows up as a disagreement between the two.
 * The last tests cover the round trip through Unicode and the exit codes.
 */
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/key_decoder.h"

namespace kelvane {
namespace {

using namespace console_key;

// The key is compared only when has_key is true, so rows for events that are no keystroke leave it
// empty.
struct KeyCase {
  const char* what;
  ConsoleKeyEvent event;
  bool has_key;
  KeyStroke key;
};

// State bits that MapConsoleKey does not look at; the rows that set them show that the result
// stays the same with them.
constexpr uint32_t kEnhanced = 0x100, kNumLock = 0x20;

// Events as a Windows console sends them for a US keyboard. Where wine sends
// them differently (Esc with character 0 where Windows gives 27; arrows
// without the enhanced-key flag), both forms are in the table.
const KeyCase kCases[] = {
    {"y", {true, 'Y', u'y', 0}, true, {21, 'y'}},
    {"Shift-Y", {true, 'Y', u'Y', kShift}, true, {21, 'Y'}},
    {"n", {true, 'N', u'n', kNumLock}, true, {49, 'n'}},
    {"r", {true, 'R', u'r', 0}, true, {19, 'r'}},
    {"space", {true, 0x20, u' ', 0}, true, {57, ' '}},
    {"digit 1", {true, '1', u'1', 0}, true, {2, '1'}},
    {"Enter", {true, kReturn, u'\r', 0}, true, {28, 13}},
    {"keypad Enter", {true, kReturn, u'\r', kEnhanced}, true, {28, 13}},
    {"Ctrl-Enter (character 10)", {true, kReturn, u'\n', kLeftCtrl}, true, {28, 13}},
    {"Esc as Windows sends it", {true, kEscape, 27, 0}, true, {1, 27}},
    {"Esc as wine sends it", {true, kEscape, 0, 0}, true, {1, 27}},
    {"Backspace", {true, kBack, 8, 0}, true, {14, 8}},
    {"Ctrl-Backspace (character 127)", {true, kBack, 127, kLeftCtrl}, true, {14, 8}},
    {"Alt-Backspace", {true, kBack, 8, kLeftAlt}, true, {14, 0}},
    {"Tab", {true, kTab, 9, 0}, true, {15, 9}},
    {"Shift-Tab", {true, kTab, 9, kShift}, true, {15, 0}},
    {"F1", {true, kF1, 0, 0}, true, {59, 0}},
    {"F10", {true, kF1 + 9, 0, 0}, true, {68, 0}},
    {"F11", {true, kF1 + 10, 0, 0}, true, {133, 0}},
    {"F12", {true, kF12, 0, 0}, true, {134, 0}},
    {"Shift-F1 (modifier ignored)", {true, kF1, 0, kShift}, true, {59, 0}},
    {"Up (Windows: enhanced)", {true, kUp, 0, kEnhanced}, true, {72, 0}},
    {"Up (wine: not enhanced)", {true, kUp, 0, 0}, true, {72, 0}},
    {"Down", {true, kDown, 0, kEnhanced}, true, {80, 0}},
    {"Left", {true, kLeft, 0, kEnhanced}, true, {75, 0}},
    {"Right", {true, kRight, 0, kEnhanced}, true, {77, 0}},
    {"Home", {true, kHome, 0, kEnhanced}, true, {71, 0}},
    {"End", {true, kEnd, 0, kEnhanced}, true, {79, 0}},
    {"PgUp", {true, kPrior, 0, kEnhanced}, true, {73, 0}},
    {"PgDn", {true, kNext, 0, kEnhanced}, true, {81, 0}},
    {"Ins", {true, kInsert, 0, kEnhanced}, true, {82, 0}},
    {"Del", {true, kDelete, 0, kEnhanced}, true, {83, 0}},
    {"keypad 5 without NumLock", {true, kClear, 0, 0}, true, {76, 0}},
    {"keypad 7 with NumLock", {true, 0x67, u'7', kNumLock}, true, {8, '7'}},
    {"Ctrl-Up (modifier ignored)", {true, kUp, 0, kLeftCtrl | kEnhanced}, true, {72, 0}},
    {"Ctrl-A", {true, 'A', 1, kLeftCtrl}, true, {30, 1}},
    {"Ctrl-Z", {true, 'Z', 26, kRightCtrl}, true, {44, 26}},
    {"Alt-x", {true, 'X', u'x', kLeftAlt}, true, {45, 0}},
    {"Alt-x without a character", {true, 'X', 0, kLeftAlt}, true, {45, 0}},
    {"Alt-1", {true, '1', u'1', kLeftAlt}, true, {120, 0}},
    {"AltGr-@ (Ctrl with Alt types it)", {true, 'Q', u'@', kLeftCtrl | kRightAlt}, true, {3, '@'}},
    {"a code page 437 character", {true, 0xDE, u'ä', 0}, true, {0, 0x84}},
    {"box drawing character", {true, 0, u'─', 0}, true, {0, 196}},
    {"Alt with keypad digits: character on Alt's release", {false, kMenu, u'é', 0}, true, {0, 0x82}},
    {"a character outside code page 437", {true, 0, u'€', 0}, false, {}},
    {"a surrogate half", {true, 0, static_cast<char16_t>(0xD83D), 0}, false, {}},
    {"key release", {false, 'Y', u'y', 0}, false, {}},
    {"Esc released", {false, kEscape, 27, 0}, false, {}},
    {"Shift alone", {true, 0x10, 0, kShift}, false, {}},
    {"Ctrl alone", {true, 0x11, 0, kLeftCtrl}, false, {}},
    {"Alt alone", {true, kMenu, 0, kLeftAlt}, false, {}},
    {"Alt released without a character", {false, kMenu, 0, 0}, false, {}},
    {"Caps Lock", {true, 0x14, 0, 0x80}, false, {}},
    {"left Windows key", {true, 0x5B, 0, 0}, false, {}},
};

// Two rows show how Alt is treated. Alt-1 goes through the decoder as Esc and '1' and gives scan
// code 120 with character 0. With Ctrl held as well, '@' is 64, not below 32, so the decoder is
// passed over and the character is typed.
TEST(ConsoleKeys, MapsEventsAsTheBiosReportsKeys) {
  for (const KeyCase& c : kCases) {
    std::optional<KeyStroke> got = MapConsoleKey(c.event);
    // An assertion, not an expectation, because the fields are read through the optional below; a
    // mismatch ends the test, and the rows after it are not run.
    ASSERT_EQ(got.has_value(), c.has_key) << c.what;
    // Here the row expects no keystroke either, so there is nothing left to compare.
    if (!got) continue;
    EXPECT_EQ(got->scan, c.key.scan) << c.what;
    EXPECT_EQ(got->ascii, c.key.ascii) << c.what;
  }
}

// The same keys as the terminal decoder reports them from the bytes a
// terminal sends, so that both hosts give the program the same pairs.
TEST(ConsoleKeys, AgreeWithTheTerminalDecoder) {
  // Both members stand for one press of the same key. The bytes for Alt-5 are written as two
  // literals because a hex escape takes in every hex digit that follows, so the 5 would become
  // part of it.
  struct Pair {
    ConsoleKeyEvent event;
    std::string bytes;
  };
  // clang-format off
  const Pair pairs[] = {
      {{true, 'Y', u'y', 0}, "y"},          {{true, 'Y', u'Y', kShift}, "Y"},
      {{true, kReturn, u'\r', 0}, "\r"},    {{true, kEscape, 0, 0}, "\x1b"},
      {{true, kBack, 8, 0}, "\x7f"},        {{true, kTab, 9, 0}, "\t"},
      {{true, kTab, 9, kShift}, "\x1b[Z"},  {{true, kF1, 0, 0}, "\x1bOP"},
      {{true, kF1 + 4, 0, 0}, "\x1b[15~"},  {{true, kF12, 0, 0}, "\x1b[24~"},
      {{true, kUp, 0, 0}, "\x1b[A"},        {{true, kHome, 0, 0}, "\x1b[H"},
      {{true, kDelete, 0, 0}, "\x1b[3~"},   {{true, kNext, 0, 0}, "\x1b[6~"},
      {{true, 'C', 3, kLeftCtrl}, "\x03"},  {{true, 'X', u'x', kLeftAlt}, "\x1bx"},
      {{true, '5', u'5', kLeftAlt}, "\x1b" "5"}, {{true, 0, u'░', 0}, "\xe2\x96\x91"},
      {{true, 0xBA, u';', 0}, ";"},         {{true, 0xDE, u'"', kShift}, "\""},
  };
  // clang-format on
  for (const Pair& p : pairs) {
    // The decoder's answer is the reference, so no scan codes are written in this table.
    // Shift-Tab, for example, is Esc [ Z on one side and the Tab key with the shift bit on the
    // other, and both must come to the same pair.
    DecodedKey d = DecodeKey(p.bytes, true);
    std::optional<KeyStroke> got = MapConsoleKey(p.event);
    // Both sides must have produced a key before their fields are compared; otherwise two empty
    // results could pass as agreement.
    ASSERT_TRUE(d.has_key) << p.bytes;
    ASSERT_TRUE(got.has_value()) << p.bytes;
    EXPECT_EQ(got->scan, d.key.scan) << p.bytes;
    EXPECT_EQ(got->ascii, d.key.ascii) << p.bytes;
  }
}

TEST(ConsoleKeys, CodePage437RoundTripsThroughUnicode) {
  // The range leaves out the codes that do not come back: those below 32 have picture glyphs,
  // which convert to 0, and the search in Cp437FromUnicode ends at 254, so 255 is not found.
  for (int c = 32; c < 255; ++c) {
    // The glyph of 127 lies outside ASCII and the search starts at 128, so it converts to 0.
    if (c == 127) continue;
    char16_t u = UnicodeFromCp437(static_cast<uint8_t>(c));
    // Below 128 this shows that the glyph is the ASCII character itself, as the conversion returns
    // it without a search. From 128 on it also shows that no glyph appears twice, because the
    // first match wins.
    EXPECT_EQ(Cp437FromUnicode(u), c) << c;
  }
  // The picture glyphs of the control characters are shown, never typed as
  // control characters (the terminal decoder drops them too).
  EXPECT_EQ(Cp437FromUnicode(u'☺'), 0);
  EXPECT_EQ(Cp437FromUnicode(u'⌂'), 0);
  EXPECT_EQ(UnicodeFromCp437(196), u'─');
  EXPECT_EQ(UnicodeFromCp437(1), u'☺');
  EXPECT_EQ(UnicodeFromCp437(255), u' ');
  EXPECT_EQ(UnicodeFromCp437(0), u' ');
}

// Each control event ends the program as the Unix signal it stands for
// would: with 128 + its number (Ctrl-Break 149).
TEST(ConsoleKeys, ControlEventsEndAsTheirSignal) {
  using Kind = EndEvent::Kind;
  // The table holds the full exit code, so the signal number is that value less 128: 149 stands
  // for 21.
  struct Case {
    uint32_t event;
    Kind kind;
    int exit_code;
    // clang-format off
  } const cases[] = {
      {console_event::kCtrlC, Kind::kSignal, 130},
      {console_event::kCtrlBreak, Kind::kSignal, 149},
      {console_event::kClose, Kind::kHangUp, 129},
      {console_event::kLogoff, Kind::kSignal, 143},
      {console_event::kShutdown, Kind::kSignal, 143},
  };
  // clang-format on
  for (const Case& c : cases) {
    EndEvent end = EndOfControlEvent(c.event);
    // The kind is checked apart from the number because closing the console is a hang-up, while
    // the other events count as signals.
    EXPECT_EQ(end.kind, c.kind) << c.event;
    // Log-off and shut-down share the default branch of EndOfControlEvent, so both give 128 + 15 =
    // 143.
    EXPECT_EQ(128 + end.signal, c.exit_code) << c.event;
  }
}

}  // namespace
}  // namespace kelvane
