#include "platform/terminal/key_decoder.h"

#include <algorithm>

#include <cstring>

#include "platform/codepage/cp437.h"
#include "platform/dos/pc_keys.h"

namespace kelvane {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCsi8 = 0x9B;  // 8-bit CSI of a VT220 in 8-bit mode
constexpr uint8_t kSs38 = 0x8F;  // 8-bit SS3

constexpr KeyStroke kUp = PlainKey(pc_key::kUp), kDown = PlainKey(pc_key::kDown);
constexpr KeyStroke kLeft = PlainKey(pc_key::kLeft), kRight = PlainKey(pc_key::kRight);
constexpr KeyStroke kHome = PlainKey(pc_key::kHome), kEnd = PlainKey(pc_key::kEnd);
constexpr KeyStroke kPageUp = PlainKey(pc_key::kPageUp), kPageDown = PlainKey(pc_key::kPageDown);
constexpr KeyStroke kInsert = PlainKey(pc_key::kInsert), kDelete = PlainKey(pc_key::kDelete);
constexpr KeyStroke kCentre = PlainKey(pc_key::kCentre);
constexpr KeyStroke kShiftTab = PlainKey(pc_key::kTab);
constexpr KeyStroke kEnter = KeyForChar('\r');

constexpr KeyStroke F(int n) { return FunctionKey(n); }

DecodedKey Key(size_t length, KeyStroke key) { return {length, true, key}; }
DecodedKey Dropped(size_t length) { return {length, false, {}}; }
DecodedKey NeedMore() { return {}; }

// The first number of a parameter string ("1;5" gives 1), -1 when none.
int FirstParameter(std::string_view params) {
  int value = -1;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    value = (value < 0 ? 0 : value * 10) + (c - '0');
    if (value > 9999) return -1;
  }
  return value;
}

struct NumberedKey {
  int number;
  KeyStroke key;
};

// CSI number ~ (rxvt also ends with ^ for Ctrl, $ for Shift, @ for both).
// clang-format off
constexpr NumberedKey kTildeKeys[] = {
    {1, kHome},      // VT220 Find; Linux console, screen, tmux Home
    {2, kInsert},    {3, kDelete},
    {4, kEnd},       // VT220 Select; Linux console, screen, tmux End
    {5, kPageUp},    {6, kPageDown},
    {7, kHome},      {8, kEnd},  // rxvt
    {11, F(1)},      {12, F(2)},  {13, F(3)}, {14, F(4)},  // rxvt, PuTTY
    {15, F(5)},      {17, F(6)},  {18, F(7)}, {19, F(8)},  {20, F(9)}, {21, F(10)},
    {23, F(11)},     {24, F(12)},
    // rxvt's Shift+F3 ... Shift+F10, read as the plain keys.
    {25, F(3)},      {26, F(4)},  {28, F(5)}, {29, F(6)},  {31, F(7)}, {32, F(8)},
    {33, F(9)},      {34, F(10)},
};
// clang-format on

// CSI ... letter, and SS3 letter; parameters only carry modifiers.
struct LetterKey {
  char final;
  KeyStroke key;
};

// clang-format off
constexpr LetterKey kCsiLetterKeys[] = {
    {'A', kUp},    {'B', kDown},  {'C', kRight}, {'D', kLeft},
    {'H', kHome},  {'F', kEnd},   {'E', kCentre}, {'G', kCentre},  // G: PuTTY, FreeBSD
    {'P', F(1)},   {'Q', F(2)},   {'R', F(3)},   {'S', F(4)},    // xterm with modifiers
    {'Z', kShiftTab},
    {'a', kUp},    {'b', kDown},  {'c', kRight}, {'d', kLeft},    // rxvt Shift+arrow
};
// clang-format on

// clang-format off
constexpr LetterKey kSs3Keys[] = {
    {'A', kUp},    {'B', kDown},  {'C', kRight}, {'D', kLeft},
    {'H', kHome},  {'F', kEnd},   {'E', kCentre},
    {'P', F(1)},   {'Q', F(2)},   {'R', F(3)},   {'S', F(4)},
    {'a', kUp},    {'b', kDown},  {'c', kRight}, {'d', kLeft},    // rxvt Ctrl+arrow
    // The keypad in application mode (VT220, xterm), Num Lock on.
    {'M', kEnter},
    {'j', {pc_key::kKeypadStar, '*'}}, {'k', {pc_key::kKeypadPlus, '+'}}, {'l', KeyForChar(',')},
    {'m', {pc_key::kKeypadMinus, '-'}}, {'n', {pc_key::kDelete, '.'}}, {'o', KeyForChar('/')},
    {'X', KeyForChar('=')},
    {'p', {pc_key::kInsert, '0'}}, {'q', {pc_key::kEnd, '1'}},    {'r', {pc_key::kDown, '2'}},
    {'s', {pc_key::kPageDown, '3'}}, {'t', {pc_key::kLeft, '4'}}, {'u', {pc_key::kCentre, '5'}},
    {'v', {pc_key::kRight, '6'}},  {'w', {pc_key::kHome, '7'}},   {'x', {pc_key::kUp, '8'}},
    {'y', {pc_key::kPageUp, '9'}},
};
// clang-format on

template <size_t N>
DecodedKey LookUpLetter(const LetterKey (&table)[N], char final, size_t length) {
  for (const LetterKey& entry : table) {
    if (entry.final == final) return Key(length, entry.key);
  }
  return Dropped(length);
}

// A control sequence whose parameters start at `start` (just past "\x1b[" or
// the 8-bit CSI).
DecodedKey DecodeCsi(std::string_view bytes, size_t start, bool no_more_bytes, bool esc_form) {
  if (start >= bytes.size()) {
    if (!no_more_bytes) return NeedMore();
    return esc_form ? Key(start, WithAlt(KeyForChar('['))) : Dropped(start);
  }
  // Linux console F1-F5: "\x1b[[A" ... "\x1b[[E".
  if (bytes[start] == '[') {
    if (start + 1 >= bytes.size()) return no_more_bytes ? Dropped(bytes.size()) : NeedMore();
    char c = bytes[start + 1];
    if (c >= 'A' && c <= 'E') return Key(start + 2, F(c - 'A' + 1));
    return Dropped(start + 2);
  }
  size_t i = start;
  for (; i < bytes.size(); ++i) {
    auto c = static_cast<uint8_t>(bytes[i]);
    // '$' would be an intermediate byte, but rxvt ends its Shift keys with it.
    if (c == '$' || (c >= 0x40 && c <= 0x7E)) break;
    if (c >= 0x20 && c <= 0x3F) continue;
    return Dropped(i);  // a control byte inside: the sequence was cut off
  }
  if (i >= bytes.size()) return no_more_bytes ? Dropped(bytes.size()) : NeedMore();
  size_t length = i + 1;
  std::string_view params = bytes.substr(start, i - start);
  char final = bytes[i];
  // Private parameters ("\x1b[?1;2c", "\x1b[<0;1;1M") are reports, not keys.
  if (!params.empty() && std::strchr("<=>?", params[0]) != nullptr) return Dropped(length);
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    int number = FirstParameter(params);
    for (const NumberedKey& entry : kTildeKeys) {
      if (entry.number == number) return Key(length, entry.key);
    }
    return Dropped(length);
  }
  return LookUpLetter(kCsiLetterKeys, final, length);
}

// An SS3 sequence whose body starts at `start`; old xterms put a modifier
// digit before the final letter ("\x1bO5A").
DecodedKey DecodeSs3(std::string_view bytes, size_t start, bool no_more_bytes, bool esc_form) {
  size_t i = start;
  while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
  if (i >= bytes.size()) {
    if (!no_more_bytes) return NeedMore();
    if (i == start && esc_form) return Key(start, WithAlt(KeyForChar('O')));
    return Dropped(i);
  }
  auto c = static_cast<uint8_t>(bytes[i]);
  if (c < 0x40 || c > 0x7E) return Dropped(i);
  return LookUpLetter(kSs3Keys, static_cast<char>(c), i + 1);
}

// Length of the UTF-8 character that starts with `lead`, 0 when it cannot
// start one.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code page 437 character (128-254) whose glyph is `utf8`, or 0.
uint8_t Cp437ForGlyph(std::string_view utf8) {
  for (int c = 128; c < 255; ++c) {
    if (utf8 == Cp437Glyph(static_cast<uint8_t>(c))) return static_cast<uint8_t>(c);
  }
  return 0;
}

// A byte with the high bit set: a UTF-8 character when the bytes make one,
// otherwise Alt (the meta bit) with the key of the low seven bits.
DecodedKey DecodeHighByte(std::string_view bytes, bool no_more_bytes) {
  auto lead = static_cast<uint8_t>(bytes[0]);
  size_t n = Utf8Length(lead);
  if (n > 0) {
    size_t have = 1;
    while (have < n && have < bytes.size() && (static_cast<uint8_t>(bytes[have]) & 0xC0) == 0x80) {
      ++have;
    }
    if (have == n) {
      uint8_t c = Cp437ForGlyph(bytes.substr(0, n));
      return c != 0 ? Key(n, {0, c}) : Dropped(n);
    }
    // Only the end of the input may still finish the character.
    if (have == bytes.size() && !no_more_bytes) return NeedMore();
  }
  return Key(1, WithAlt(KeyForChar(lead & 0x7F)));
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool no_more_bytes) {
  if (bytes.empty()) return NeedMore();
  auto b0 = static_cast<uint8_t>(bytes[0]);
  if (b0 == 0x7F) return Key(1, KeyForChar(8));  // the Backspace key of most terminals
  if (b0 == kCsi8) return DecodeCsi(bytes, 1, no_more_bytes, false);
  if (b0 == kSs38) return DecodeSs3(bytes, 1, no_more_bytes, false);
  if (b0 >= 0x80) return DecodeHighByte(bytes, no_more_bytes);
  if (b0 != kEsc) return Key(1, KeyForChar(b0));

  if (bytes.size() == 1) return no_more_bytes ? Key(1, KeyForChar(kEsc)) : NeedMore();
  auto b1 = static_cast<uint8_t>(bytes[1]);
  if (b1 == '[') return DecodeCsi(bytes, 2, no_more_bytes, true);
  if (b1 == 'O') return DecodeSs3(bytes, 2, no_more_bytes, true);
  if (b1 == kEsc) {
    // rxvt sends Alt with a cursor key as Esc before the key's own sequence.
    if (bytes.size() == 2 && !no_more_bytes) return NeedMore();
    if (bytes.size() > 2 && (bytes[2] == '[' || bytes[2] == 'O')) {
      DecodedKey inner = DecodeKey(bytes.substr(1), no_more_bytes);
      if (inner.length == 0) return inner;
      inner.length += 1;
      return inner;
    }
    return Key(1, KeyForChar(kEsc));  // Esc pressed twice
  }
  if (b1 == 0x7F) return Key(2, WithAlt(KeyForChar(8)));
  if (b1 < 0x80) return Key(2, WithAlt(KeyForChar(b1)));
  return Key(1, KeyForChar(kEsc));
}

int EscWaitMilliseconds(std::string_view escdelay) {
  constexpr int kDefault = 25;
  if (escdelay.empty()) return kDefault;
  int value = 0;
  for (char c : escdelay) {
    if (c < '0' || c > '9') return kDefault;
    value = std::min(value * 10 + (c - '0'), 60001);  // saturate: no overflow
  }
  return std::min(value, 60000);
}

}  // namespace kelvane
