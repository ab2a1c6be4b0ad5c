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
// never opens another when it finds no terminal there either. The run that
// opens the window puts there where it waits for word from the window (a
// path); the run in the window reports there, then sets it to "1", so that
// what it starts in turn is no window's own run.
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

// Runs `argv` (program first, never through a shell) in a session of its
// own with its standard streams on /dev/null, so that nothing that waits for
// this process or reads its output waits for it: its process id, -1 when it
// could not be started.
int StartDetached(const std::vector<std::string>& argv);

// The opening run's end of the word from the window: a socket in a folder
// only this user can enter, removed with it.
class WindowReport {
 public:
  WindowReport() = default;
  WindowReport(const WindowReport&) = delete;
  WindowReport& operator=(const WindowReport&) = delete;
  ~WindowReport();  // Stop

  // Listens at a fresh path; false when none can be made.
  bool Listen();
  const std::string& path() const { return path_; }
  // Waits until the run in the window of emulator `pid` (started detached)
  // reports, and accepts it: true. False once the emulator has ended with a
  // failure, or after `limit_ms` without a report (an emulator may end at
  // once with success, having handed the window to a server of its own);
  // an emulator still running then is ended, its window with it. Either way
  // it stops listening before it returns false.
  bool Wait(int pid, int limit_ms);
  // Stops listening: a report that comes later is refused.
  void Stop();

 private:
  bool TakeReport(int limit_ms);

  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

// The run in the window tells the opening run at `path` that it is there,
// and waits at most `limit_ms` for the answer: true when accepted, false
// when the opening run gave the window up (or is gone).
bool ReportToOpener(const std::string& path, int limit_ms);

// Opens the user's terminal emulator running `program` with `args` (argv[1]
// on), each a word of its own, detached (see StartDetached), and waits for
// the run in the window to report: true then, and this run is done. An
// emulator that cannot show the window (no display server, a command form it
// refuses, one that ends at once) is noticed within a few seconds and the
// next one tried. False when none showed it, after telling the user so
// through a desktop notification where the notification service answers.
bool OpenInTerminalWindow(const std::string& program, const std::vector<std::string>& args);

// What a run learns at its start about the window it may run in.
enum class WindowRun {
  kOrdinary,   // not a run a window was opened for
  kOpenedFor,  // the run a window was opened for, accepted by the opener
  kGivenUp,    // such a run, but the opener gave its window up meanwhile
};

// Reports to the opening run where the marker holds its path (only with a
// terminal to show the reminder on; otherwise the opener tries the next
// emulator), and sets the marker to "1".
WindowRun ReportFromWindow();

// At the end of the run a window was opened for, with text left to read:
// the last line asks for a key, and the window stays until one is pressed.
// A key typed before that line shows does not count. `at_line_start`: the
// text written so far ends a line.
void HoldWindowUntilKey(bool at_line_start);

}  // namespace kelvane
