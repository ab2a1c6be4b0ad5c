// The colour decision: which of monochrome, 16 ANSI colours or the exact
// CGA palette a terminal gets, as a pure function of the environment's
// values and the terminal's terminfo entry.
#pragma once

#include <optional>
#include <string_view>

namespace kelvane {

enum class ColorMode {
  kMono,       // as on a monochrome adapter: bold, underline, reverse video
  kAnsi16,     // the 16 ANSI colours (SGR 30-37, 90-97, 40-47, 100-107)
  kTrueColor,  // the CGA palette exactly (SGR 38;2 and 48;2)
};

// The colour capability of a console whose cells always show the 16
// colours (the Windows console): monochrome when NO_COLOR (`no_color`, ""
// when unset) is not empty, as on a terminal; the 16 colours otherwise.
ColorMode ConsoleColorMode(std::string_view no_color);

// True for the exact terminal names whose terminfo entries have at least 8
// colours (xterm, xterm-256color, screen, tmux, the Linux console ...), so
// that their entry need not be read; false for every other name, which is
// asked of terminfo.
bool KnownColourTerminal(std::string_view term);

// The colour capability from the environment. `no_color`, `term` and
// `colorterm` are the values of NO_COLOR, TERM and COLORTERM ("" when unset).
// `colors` is the terminal's terminfo "colors" count: nothing when no entry
// was found, 0 when the entry has none. Monochrome when NO_COLOR is not
// empty, TERM is unset or "dumb", or the terminal has fewer than 8 colours;
// 24-bit when COLORTERM is "truecolor" or "24bit".
ColorMode ChooseColorMode(std::string_view no_color, std::string_view term, std::string_view colorterm,
                          std::optional<int> colors);

// The "colors" number of a compiled terminfo entry (either the 16-bit or the
// 32-bit number format): 0 when the entry has no such number, nothing when
// `entry` is not a terminfo entry.
std::optional<int> TerminfoColors(std::string_view entry);

}  // namespace kelvane
