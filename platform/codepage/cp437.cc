#include "platform/codepage/cp437.h"

#include <array>

namespace kelvane {

namespace {

// UTF-8 glyph of every code page 437 character. 0 and 255 show as blanks; the
// control characters show as their picture glyphs.
// clang-format off
constexpr const char* kGlyphs[256] = {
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
// clang-format on

// One code point decoded from valid UTF-8 at text[*i] (advanced past it);
// -1 where the bytes there are no valid UTF-8 (overlong forms, surrogates
// and values past U+10FFFF included).
int32_t DecodeUtf8(std::string_view text, size_t* i) {
  const uint8_t lead = static_cast<uint8_t>(text[*i]);
  const size_t extra = lead < 0x80                    ? 0
                       : lead >= 0xC2 && lead <= 0xDF ? 1
                       : lead >= 0xE0 && lead <= 0xEF ? 2
                       : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                      : 9;
  if (extra == 9 || (extra > 0 && *i + extra >= text.size())) return -1;
  int32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (size_t k = 1; k <= extra; ++k) {
    const uint8_t b = static_cast<uint8_t>(text[*i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
    return -1;
  *i += extra + 1;
  return cp;
}

void AppendUtf8(int32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {  // code page 437 has nothing past U+FFFF
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code points of characters 128 to 255 (255 is the no-break space that
// the screen shows as a blank).
const int32_t* UpperHalf() {
  static const auto table = [] {
    std::array<int32_t, 128> t{};
    for (int c = 128; c < 255; ++c) {
      size_t i = 0;
      t[c - 128] = DecodeUtf8(kGlyphs[c], &i);
    }
    t[127] = 0xA0;
    return t;
  }();
  return table.data();
}

// The code page 437 character of a code point above ASCII, 0 where it has none.
uint8_t Cp437Of(int32_t cp) {
  const int32_t* half = UpperHalf();
  for (int c = 0; c < 128; ++c)
    if (half[c] == cp) return static_cast<uint8_t>(c + 128);
  return 0;
}

// Calls `each(piece, beyond_ascii)` for each maximal run of non-ASCII bytes
// and for the ASCII between them, in order.
template <typename Each>
void ForEachRun(std::string_view text, Each each) {
  size_t i = 0;
  while (i < text.size()) {
    const bool high = static_cast<uint8_t>(text[i]) >= 0x80;
    size_t end = i;
    while (end < text.size() && (static_cast<uint8_t>(text[end]) >= 0x80) == high) ++end;
    each(text.substr(i, end - i), high);
    i = end;
  }
}

}  // namespace

bool BeyondAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80) return true;
  return false;
}

bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (DecodeUtf8(text, &i) < 0) return false;
  return true;
}

std::string Cp437FromHostName(std::string_view utf8, Cp437NameMemory* memory) {
  if (!BeyondAscii(utf8)) return std::string(utf8);
  std::string out;
  ForEachRun(utf8, [&](std::string_view run, bool high) {
    if (!high) {
      out.append(run);
      return;
    }
    // Valid or not is a matter of the whole run, whatever comes first.
    const bool valid = ValidUtf8(run);
    std::string cp437;
    bool all_there = valid;
    for (size_t i = 0; i < run.size() && all_there;) {
      const uint8_t c = Cp437Of(DecodeUtf8(run, &i));
      all_there = c != 0;
      cp437 += static_cast<char>(c);
    }
    if (all_there && !ValidUtf8(cp437)) {
      if (memory != nullptr) memory->translated.insert(cp437);
      out += cp437;
      return;
    }
    if (!valid && memory != nullptr) memory->kept.emplace(run);
    out.append(run);
  });
  return out;
}

bool HostNameFromCp437(std::string_view cp437, std::string* utf8, const Cp437NameMemory* memory) {
  if (!BeyondAscii(cp437)) {
    utf8->assign(cp437);
    return true;
  }
  std::string out;
  bool clear = true;
  ForEachRun(cp437, [&](std::string_view run, bool high) {
    std::string key(run);
    if (!high || ValidUtf8(run)) {
      out.append(run);
    } else if (memory != nullptr && memory->kept.count(key) != 0) {
      clear = clear && memory->translated.count(key) == 0;
      out.append(run);
    } else {
      for (char c : run) AppendUtf8(UpperHalf()[static_cast<uint8_t>(c) - 128], &out);
    }
  });
  if (!clear) return false;
  *utf8 = std::move(out);
  return true;
}

const char* Cp437Glyph(uint8_t c) { return kGlyphs[c]; }

namespace {

// Which bytes go out as they are: printable ASCII is its own glyph
// (kOwnGlyph); the controls a terminal acts on (kActedOn) where asked.
constexpr uint8_t kOwnGlyph = 1, kActedOn = 2;
constexpr std::array<uint8_t, 256> kAsIs = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 32; c < 127; ++c) t[c] = kOwnGlyph | kActedOn;
  for (int c : {7, 8, 9, 10, 13}) t[c] = kActedOn;
  return t;
}();

// The bytes of the UTF-8 sequence that starts with `lead`.
constexpr size_t Utf8Length(char lead) {
  const auto b = static_cast<uint8_t>(lead);
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

}  // namespace

// Every glyph is a character of the first plane: at most three bytes.
constexpr size_t kLongestGlyph = 3;
static_assert([] {
  for (const char* g : kGlyphs)
    if (Utf8Length(g[0]) > kLongestGlyph) return false;
  return true;
}());

void AppendCp437AsUtf8(std::string_view text, bool act_on_controls, std::string* out) {
  // Written in place: the console text of every run passes through here.
  const size_t at = out->size();
  out->resize(at + text.size() * kLongestGlyph);
  char* p = out->data() + at;
  const uint8_t as_is = act_on_controls ? kActedOn : kOwnGlyph;
  for (char byte : text) {
    const uint8_t c = static_cast<uint8_t>(byte);
    if ((kAsIs[c] & as_is) != 0) {
      *p++ = byte;
      continue;
    }
    const char* glyph = kGlyphs[c];
    for (size_t i = 0, n = Utf8Length(glyph[0]); i < n; ++i) *p++ = glyph[i];
  }
  out->resize(static_cast<size_t>(p - out->data()));
}

}  // namespace kelvane
