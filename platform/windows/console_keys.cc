/*
 * Turns console key events into BIOS keystrokes and control events into program ends; the only
 * state is a glyph table built once. A key press is matched first by virtual key, then by its
 * character, which is looked up backwards in the code page 437 table. Alt with an ASCII character
 * goes through the terminal decoder, so that its scan codes come from the same place as on Unix.
 */
#include "platform/windows/console_keys.h"

#include <array>
#include <string>

#include "platform/codepage/cp437.h"
#include "platform/dos/pc_keys.h"
#include "platform/terminal/key_decoder.h"

namespace kelvane {

namespace {

// The first code point of a UTF-8 glyph (every glyph is one BMP character).
char16_t DecodeGlyph(const char* s) {
  // The lead byte tells the length: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
  auto b = reinterpret_cast<const unsigned char*>(s);
  if (b[0] < 0x80) return b[0];
  if ((b[0] & 0xE0) == 0xC0) return static_cast<char16_t>(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
  return static_cast<char16_t>(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
}

const std::array<char16_t, 256>& GlyphTable() {
  // Filled on the first call, and only once even if threads race to it.
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = DecodeGlyph(Cp437Glyph(static_cast<uint8_t>(c)));
    return t;
  }();
  return table;
}

struct SpecialKey {
  uint16_t virtual_key;
  KeyStroke key;
};

// clang-format off
constexpr SpecialKey kSpecialKeys[] = {
    {console_key::kEscape, KeyForChar(27)},           {console_key::kReturn, KeyForChar('\r')},
    {console_key::kHome, PlainKey(pc_key::kHome)},    {console_key::kUp, PlainKey(pc_key::kUp)},
    {console_key::kPrior, PlainKey(pc_key::kPageUp)}, {console_key::kLeft, PlainKey(pc_key::kLeft)},
    {console_key::kClear, PlainKey(pc_key::kCentre)}, {console_key::kRight, PlainKey(pc_key::kRight)},
    {console_key::kEnd, PlainKey(pc_key::kEnd)},      {console_key::kDown, PlainKey(pc_key::kDown)},
    {console_key::kNext, PlainKey(pc_key::kPageDown)}, {console_key::kInsert, PlainKey(pc_key::kInsert)},
    {console_key::kDelete, PlainKey(pc_key::kDelete)},
};
// clang-format on

}  // namespace

char16_t UnicodeFromCp437(uint8_t c) { return GlyphTable()[c]; }

uint8_t Cp437FromUnicode(char16_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  const auto& table = GlyphTable();
  // The search starts at 128, so the pictures shown for codes below 32 are not found and give 0;
  // 255 is left out as a blank.
  for (int i = 128; i < 255; ++i)
    if (table[i] == c) return static_cast<uint8_t>(i);
  return 0;
}

std::optional<KeyStroke> MapConsoleKey(const ConsoleKeyEvent& e) {
  using namespace console_key;
  const bool alt = (e.control_state & (kLeftAlt | kRightAlt)) != 0;
  const bool ctrl = (e.control_state & (kLeftCtrl | kRightCtrl)) != 0;
  const bool shift = (e.control_state & kShift) != 0;

  if (!e.key_down) {
    // Alt with keypad digits: the character comes with the Alt key's release.
    if (e.virtual_key == kMenu && e.unicode != 0) {
      uint8_t c = Cp437FromUnicode(e.unicode);
      if (c != 0) return KeyStroke{0, c};
    }
    return std::nullopt;
  }

  // Must come before the character test: the cursor keys carry character 0 and would be dropped
  // there.
  for (const SpecialKey& s : kSpecialKeys)
    if (s.virtual_key == e.virtual_key) return s.key;
  if (e.virtual_key >= kF1 && e.virtual_key <= kF12) return FunctionKey(e.virtual_key - kF1 + 1);
  if (e.virtual_key == kBack) return alt ? WithAlt(KeyForChar(8)) : KeyForChar(8);
  if (e.virtual_key == kTab) {
    // Shift is tested first, so it wins over Alt.
    if (shift) return PlainKey(pc_key::kTab);
    return alt ? WithAlt(KeyForChar(9)) : KeyForChar(9);
  }

  char16_t ch = e.unicode;
  // Alt with a letter or digit may come without its character.
  if (ch == 0 && alt && !ctrl) {
    // Virtual keys of letters are capitals: 0x51 becomes 'q', as typed without Shift.
    if (e.virtual_key >= 'A' && e.virtual_key <= 'Z') ch = static_cast<char16_t>(e.virtual_key - 'A' + 'a');
    if (e.virtual_key >= '0' && e.virtual_key <= '9') ch = e.virtual_key;
  }
  if (ch == 0 || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
  uint8_t c = Cp437FromUnicode(ch);
  if (c == 0) return std::nullopt;
  // Decided before Alt is looked at, so Alt with such a character changes nothing.
  if (c >= 0x80) return KeyStroke{0, c};
  // AltGr is Ctrl with Alt: it types the character.
  if (alt && !(ctrl && c >= 32)) {
    // Alt with q becomes 1B 71, the bytes a Unix terminal sends. Unless the decoder takes both as
    // one key, the plain character is returned and Alt is lost.
    const char bytes[2] = {'\x1b', static_cast<char>(c)};
    DecodedKey d = DecodeKey(std::string_view(bytes, 2), true);
    if (d.has_key && d.length == 2) return d.key;
  }
  return KeyForChar(c);
}

EndEvent EndOfControlEvent(uint32_t event) {
  // clang-format off
  switch (event) {
    case console_event::kCtrlC: return EndEvent{EndEvent::Kind::kSignal, 2};       // as SIGINT
    case console_event::kCtrlBreak: return EndEvent{EndEvent::Kind::kSignal, 21};  // as SIGBREAK
    case console_event::kClose: return EndEvent{EndEvent::Kind::kHangUp, 1};       // as SIGHUP
    // Log-off, shut-down and any unlisted value land here, so every event yields an end.
    default: return EndEvent{EndEvent::Kind::kSignal, 15};                         // as SIGTERM
  }
  // clang-format on
}

}  // namespace kelvane
