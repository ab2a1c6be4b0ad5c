/*
 * Turns environment values and terminfo bytes into a colour mode, without reading either itself:
 * the caller fetches them and passes them in. TerminfoColors extracts a colour count from a
 * compiled entry, and ChooseColorMode weighs that count against the variables, the first rule that
 * applies winning. KnownColourTerminal answers from a fixed list of names.
 */
#include "platform/terminal/colour_mode.h"

#include <cstddef>
#include <cstdint>

namespace kelvane {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Little-endian and signed, so the bytes FF FF read as -1. The caller must make sure that at + 1
// is inside `data`.
int Little16(std::string_view data, size_t at) {
  auto lo = static_cast<uint8_t>(data[at]), hi = static_cast<uint8_t>(data[at + 1]);
  return static_cast<int16_t>(lo | (hi << 8));
}

int32_t Little32(std::string_view data, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
  return static_cast<int32_t>(v);
}

}  // namespace

ColorMode ConsoleColorMode(std::string_view no_color) {
  // The NO_COLOR convention, whatever the system: set and not empty.
  return no_color.empty() ? ColorMode::kAnsi16 : ColorMode::kMono;
}

bool KnownColourTerminal(std::string_view term) {
  // Exact names only: a family holds entries without colour (xterm-r6,
  // rxvt-basic), which only their terminfo entry tells.
  // clang-format off
  static constexpr std::string_view kColourNames[] = {
      "xterm",          "xterm-color",    "xterm-16color",   "xterm-88color",
      "xterm-256color", "xterm-direct",   "screen",          "screen-16color",
      "screen-256color", "screen.xterm-256color", "tmux",    "tmux-256color",
      "tmux-direct",    "linux",          "rxvt",            "rxvt-16color",
      "rxvt-88color",   "rxvt-256color",  "rxvt-unicode",    "rxvt-unicode-256color",
      "vte",            "vte-256color",   "gnome",           "gnome-256color",
      "konsole",        "konsole-256color", "putty",         "putty-256color",
      "alacritty",      "xterm-kitty",    "foot",            "foot-direct",
      "st",             "st-256color",    "wezterm",         "iterm2",
  };
  // clang-format on
  for (std::string_view name : kColourNames)
    if (term == name) return true;
  return false;
}

ColorMode ChooseColorMode(std::string_view no_color, std::string_view term, std::string_view colorterm,
                          std::optional<int> colors) {
  if (ConsoleColorMode(no_color) == ColorMode::kMono) return ColorMode::kMono;
  // Tested before COLORTERM, so a "dumb" terminal stays monochrome even with "truecolor" set.
  if (term.empty() || term == "dumb") return ColorMode::kMono;
  // A count from terminfo outranks the name; the suffixes matter only without one. A terminal with
  // neither count nor suffix falls through to colour.
  if (colors.has_value()) {
    if (*colors < 8) return ColorMode::kMono;
  } else if (EndsWith(term, "-m") || EndsWith(term, "-mono")) {
    // No entry to ask: the terminfo naming of monochrome variants.
    return ColorMode::kMono;
  }
  if (colorterm == "truecolor" || colorterm == "24bit") return ColorMode::kTrueColor;
  return ColorMode::kAnsi16;
}

std::optional<int> TerminfoColors(std::string_view entry) {
  constexpr int kColorsIndex = 13;  // "colors" among the numeric capabilities
  // The header is six 16-bit fields, 12 bytes, and must be complete before any of them is read.
  if (entry.size() < 12) return std::nullopt;
  int magic = Little16(entry, 0);
  size_t number_size;
  // The magic number, written in octal, tells the width of the numbers: 0432 for 16 bits, 01036
  // for 32.
  if (magic == 0432) {
    number_size = 2;
  } else if (magic == 01036) {
    number_size = 4;
  } else {
    return std::nullopt;
  }
  int names = Little16(entry, 2), booleans = Little16(entry, 4), numbers = Little16(entry, 6);
  if (names < 0 || booleans < 0 || numbers < 0) return std::nullopt;
  // An entry may stop before index 13; it is still valid, so the answer is 0 and not "nothing".
  if (numbers <= kColorsIndex) return 0;
  // With 13 name bytes and 38 booleans this is 12 + 13 + 38 = 63, padded to 64; 16-bit numbers
  // then put "colors" at 64 + 26 = 90.
  size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(booleans);
  at += at & 1;  // the numbers start on an even byte
  at += kColorsIndex * number_size;
  if (at + number_size > entry.size()) return std::nullopt;
  int32_t value = number_size == 2 ? Little16(entry, at) : Little32(entry, at);
  return value < 0 ? 0 : value;  // -1 absent, -2 cancelled
}

}  // namespace kelvane
