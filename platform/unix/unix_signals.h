// The signal plumbing of the Unix terminal: what the handlers see and do.
// Handlers only set flags and wake the wait loop through a pipe; the
// terminal's wait loop acts on them. Used by UnixTerminal only.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace kelvane::terminal_signals {

extern volatile sig_atomic_t g_resized;
extern volatile sig_atomic_t g_stop_requested;
extern volatile sig_atomic_t g_continued;
extern volatile sig_atomic_t g_end_signal;  // first ending signal not yet acted on
extern volatile sig_atomic_t g_taken;       // the terminal is in our modes
extern volatile sig_atomic_t g_alternate;   // on the alternate screen
extern int g_tty;
extern int g_wake_write;
extern struct termios g_saved_modes;
extern std::string_view g_default_cursor_shape;  // the terminal's own shape back, as it is told it
extern struct sigaction g_previous[NSIG];
extern bool g_keyboard_quiet;  // Ctrl-C, Ctrl-\ and Ctrl-Z ignored since a Close

// A crash signal: the terminal is restored, then the signal goes on.
bool IsFatalSignal(int sig);
// Ctrl-C, Ctrl-\ and Ctrl-Z from the keyboard.
bool IsKeyboardSignal(int sig);

// Every signal the terminal handles while it is open.
struct SignalSet {
  int count = 0;
  int signals[NSIG];
  bool end[NSIG] = {};
  SignalSet();
};
const SignalSet& HandledSignals();
// A signal whose default action ends the process (not a crash).
bool IsEndSignal(int sig);
void BlockHandledSignals(sigset_t* previous);

// Writes all of `data` to the terminal `fd`; gives up quietly when the
// terminal has gone. Async-signal-safe.
void WriteToTerminal(int fd, const char* data, size_t size);
// The one hand-back of the terminal (the normal close, Ctrl-Z, a stopped
// child, the crash path): colours, cursor shape and a visible cursor as the
// terminal's own, off the alternate screen when on it, and the modes found
// at Open set `when` (TCSANOW, TCSADRAIN, TCSAFLUSH). Async-signal-safe.
// Leaving the alternate screen, it first clears what was drawn and writes
// the user's text (SetUserText) afresh from the top: a terminal with an
// alternate screen shows none of it, since the user's screen and cursor
// come back over it; one without (the Linux console, a vt100, GNU screen
// without altscreen, tmux with alternate-screen off) keeps no part of the
// full screen, and text written next follows the user's text there too.
void HandBackTerminal(int when);
// The text (UTF-8, line ends "\r\n") the user's screen shows of this
// program's own, written afresh by the hand-back; cut to its last
// kUserTextSize bytes. Not while the terminal is taken (a hand-back may be
// under way).
inline constexpr size_t kUserTextSize = 4096;
void SetUserText(const char* text, size_t size);
// The hand-back where the program ends without Close (a crash, exit());
// once only.
void EmergencyRestore();
void OnSignal(int sig);
void OnFatalSignal(int sig);
void OnChildSignal(int sig);
void RestoreAtExit();
void ClearSignalFlags();

}  // namespace kelvane::terminal_signals
