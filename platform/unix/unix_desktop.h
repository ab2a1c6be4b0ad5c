// The reminder on a desktop: a run with no terminal inside a graphical
// session opens itself in the user's terminal emulator, the way the desktop
// would, and runs there as in any terminal. Reached only when the full
// screen is due: a run within the limit never comes here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// A variable's value, null when unset.
using EnvLookup = const char* (*)(const char* name);

// Set in the environment of a run opened in a terminal window, so that it
// never opens another when it finds no terminal there either.
inline constexpr const char kOpenedMarker[] = "KELVANE_TERMINAL_WINDOW";

// True when a run without a terminal should open one: inside a graphical
// session (WAYLAND_DISPLAY or DISPLAY set and not empty), and not a run that
// was itself opened in a terminal window.
bool ShouldOpenTerminalWindow(EnvLookup env);

// The terminal emulators to look for, in order: $TERMINAL, the desktop's own
// launcher (xdg-terminal-exec), Debian's x-terminal-emulator, then a short
// list of common ones.
std::vector<std::string> TerminalCandidates(EnvLookup env);

// The words that run `command` (program first) in terminal emulator `path`.
// `kind` is the file name of the emulator with every link resolved (so that
// x-terminal-emulator is seen as what it is); it picks how that emulator is
// given a command, and its 80 x 25 size where it takes one.
std::vector<std::string> TerminalCommand(const std::string& path, std::string_view kind,
                                         const std::vector<std::string>& command);

// The first executable file `name` along `path` (':'-separated); a name
// holding '/' is taken as it stands. "" when there is none.
std::string FindProgram(const std::string& name, const char* path);

// Replaces this process by the user's terminal emulator running `program`
// with `args` (argv[1] on), each a word of its own, never through a shell.
// Returns only when no emulator could be started, after telling the user so
// through a desktop notification where the notification service answers.
void OpenInTerminalWindow(const std::string& program, const std::vector<std::string>& args);

}  // namespace kelvane
