#include "platform/codepage/cp437.h"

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

TEST(Cp437Names, TranslatedWhereTheWayBackGivesTheSameBytes) {
  struct Case {
    const char* host;
    const char* dos;
  } cases[] = {
      {"b\u00fcro.kvc", "b\x81ro.kvc"},
      {"/home/M\u00fcller/x", "/home/M\x81ller/x"},
      {"\u00c4\u00d6\u00dc\u00df\u00e9", "\x8E\x99\x9A\xE1\x82"},
      {"a\u00a0b\u2591",
       "a\xFF"
       "b\xB0"},  // the no-break space is 255; a shade is a glyph too
      {"plain", "plain"},
      // A character code page 437 lacks keeps its whole run as it stands.
      {"\u20acuro", "\u20acuro"},
      {"\u0142\u00f3d\u017a", "\u0142\u00f3d\u017a"},
      {"\u00fc\u20ac", "\u00fc\u20ac"},
      {"\u263a", "\u263a"},  // character 1's picture: a control is no name character
      // Characters whose code page 437 bytes read as UTF-8 again ("\xC3\xBC").
      {"\u251c\u255d", "\u251c\u255d"},
      // Not valid UTF-8: a Latin-1 byte, an overlong slash, a surrogate, a
      // sequence cut short.
      {"\xFC"
       "ber",
       "\xFC"
       "ber"},
      {"\xC0\xAF", "\xC0\xAF"},
      {"\xED\xA0\x80", "\xED\xA0\x80"},
      {"x\xC3", "x\xC3"},
      {"\u20ac\xF0uro", "\u20ac\xF0uro"},  // a lacking character before the broken byte
  };
  for (const Case& c : cases) {
    Cp437NameMemory memory;
    EXPECT_EQ(Cp437FromHostName(c.host, &memory), c.dos) << c.host;
    std::string back;
    ASSERT_TRUE(HostNameFromCp437(c.dos, &back, &memory)) << c.host;
    EXPECT_EQ(back, c.host);
  }
}

TEST(Cp437Names, TheWayBackOfNamesTheProgramMade) {
  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"C:\\B\x81RO.KVC", "C:\\B\u00fcRO.KVC"},
      {"\xFF\xE1", "\u00a0\u00df"},
      {"\xFC"
       "ber",
       "\u207f"
       "ber"},                   // not handed out as it stood: code page 437
      {"\xC3\xBC", "\xC3\xBC"},  // valid UTF-8: a run kept as it stood
  };
  for (const Case& c : cases) {
    std::string back;
    ASSERT_TRUE(HostNameFromCp437(c.dos, &back)) << c.dos;
    EXPECT_EQ(back, c.host) << c.dos;
  }
  // A run that this host both passed as it stood ("\x81", invalid) and made
  // from UTF-8 ("\u00fc") could be either file: it leads to neither.
  Cp437NameMemory memory;
  EXPECT_EQ(Cp437FromHostName("\x81", &memory), "\x81");
  EXPECT_EQ(Cp437FromHostName("\u00fc", &memory), "\x81");
  std::string back = "unchanged";
  EXPECT_FALSE(HostNameFromCp437("a\x81", &back, &memory));
  EXPECT_EQ(back, "unchanged");
  ASSERT_TRUE(HostNameFromCp437("a\x82", &back, &memory));
  EXPECT_EQ(back, "a\u00e9");
}

// Every glyph, against a table made once from another source: Python's cp437
// codec for 20h-7Eh and 80h-FEh; the picture glyphs of the IBM PC for the
// control characters 01h-1Fh and 7Fh, where the codec gives the controls
// themselves; 00h and FFh (a non-breaking space there) shown as a blank.
TEST(Cp437, EveryGlyph) {
  // clang-format off
  const char* const expected[256] = {
      " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 00
      "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 10
      " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 20
      "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 30
      "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 40
      "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 50
      "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 60
      "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 70
      "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 80
      "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 90
      "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A0
      "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B0
      "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C0
      "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D0
      "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E0
      "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",  // F0
  };
  // clang-format on
  for (int c = 0; c < 256; ++c) EXPECT_STREQ(Cp437Glyph(static_cast<uint8_t>(c)), expected[c]) << std::hex << c;
}

}  // namespace
}  // namespace kelvane
