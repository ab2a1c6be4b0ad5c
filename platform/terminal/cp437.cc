/*
 * Maps code page 437 bytes to UTF-8 through one table of 256 strings indexed by the byte value.
 * Cp437Glyph returns a table entry, while AppendCp437AsUtf8 copies stretches of bytes that stay as
 * they are and looks up only the others. An entry's place in the table is its character code, so
 * order and count must not change.
 */
#include "platform/terminal/cp437.h"

namespace kelvane {

namespace {

// UTF-8 glyph of every code page 437 character. 0 and 255 show as blanks; the
// control characters show as their picture glyphs.
const char* const kGlyphs[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",
    "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",
    "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",
    "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

}  // namespace

const char* Cp437Glyph(uint8_t c) { return kGlyphs[c]; }

void AppendCp437AsUtf8(std::string_view text, bool act_on_controls, std::string* out) {
  // Only a lower bound, since a glyph takes up to three bytes; the string may still grow below.
  out->reserve(out->size() + text.size());
  size_t run = 0;  // start of the printable ASCII not yet appended: it is its own glyph
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, 0xB0 would be a negative index without this cast.
    uint8_t c = static_cast<uint8_t>(text[i]);
    // 127 is outside the range because it has a picture glyph.
    if ((c >= 32 && c < 127) ||
        (act_on_controls && (c == 7 || c == 8 || c == 9 || c == 10 || c == 13)))
      continue;
    out->append(text.data() + run, i - run);
    out->append(kGlyphs[c]);
    // For "ab\xB0c" the glyph is met at i = 2: "ab" goes out, then "░", and run becomes 3.
    run = i + 1;
  }
  // The loop appends a run only when a glyph follows it, so the tail, "c" in that example, is
  // still due.
  out->append(text.data() + run, text.size() - run);
}

}  // namespace kelvane
