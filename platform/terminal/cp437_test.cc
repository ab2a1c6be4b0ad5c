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

// Every glyph, against a table made once from another source: Python's cp437
// codec for 20h-7Eh and 80h-FEh; the picture glyphs of the IBM PC for the
// control characters 01h-1Fh and 7Fh, where the codec gives the controls
// themselves; 00h and FFh (a non-breaking space there) shown as a blank.
TEST(Cp437, EveryGlyph) {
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
  for (int c = 0; c < 256; ++c) EXPECT_STREQ(Cp437Glyph(static_cast<uint8_t>(c)), expected[c]) << std::hex << c;
}

}  // namespace
}  // namespace kelvane
