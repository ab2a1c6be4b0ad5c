// The colour capability of the user's terminal, from the environment and
// the terminal's terminfo entry (read only for terminals not known).
#pragma once

#include "platform/terminal/colour_mode.h"
#include "platform/terminal/terminal_render.h"

namespace kelvane {

// The colour capability of the user's terminal, from NO_COLOR, TERM,
// COLORTERM and the terminal's terminfo entry. kMono is the monochrome
// adapter (video mode 7). Reads the environment afresh at every call.
ColorMode TerminalColorMode();

// How the user's terminal is told the cursor's shape, from TERM.
CursorShapes TerminalCursorShapes();

}  // namespace kelvane
