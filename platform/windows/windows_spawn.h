// The backup program on Windows: started with CreateProcessW in the same
// console and waited for, with Ctrl-C and Ctrl-Break its own meanwhile.
#pragma once

#include <string_view>

#include "platform/host/host.h"

namespace kelvane {

class WindowsConsole;

// Runs `path` with the parameter text `params` and waits for it: 0 when it
// was started, else the DosError. `console`, when given and open, is the full
// screen the child writes into; *end (when given) gets a close, log-off or
// shut-down that came while it ran, *exit (when given) the program's exit
// code.
int RunAndWait(std::string_view path, std::string_view params, WindowsConsole* console, EndEvent* end,
               ChildExit* exit = nullptr);

}  // namespace kelvane
