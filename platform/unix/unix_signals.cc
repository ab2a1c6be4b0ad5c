#include "platform/unix/unix_signals.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/terminal/terminal_render.h"

namespace kelvane::terminal_signals {

// The emergency restore (fatal signals, exit without Close) uses the
// terminal descriptor and the saved modes directly.

volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop_requested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_end_signal = 0;  // first ending signal not yet acted on
volatile sig_atomic_t g_taken = 0;       // the terminal is in our modes
volatile sig_atomic_t g_alternate = 0;   // on the alternate screen
int g_tty = -1;
int g_wake_write = -1;
struct termios g_saved_modes;
std::string_view g_default_cursor_shape;

namespace {

char g_user_text[kUserTextSize];
size_t g_user_text_size = 0;

// The signals whose default action ends the process: a crash (restore, then
// the default or a sanitizer's report) or an ending signal (the exit
// procedures, then 128 + the signal). Every other one is left alone, but for
// the resize and the stop and continue of job control.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kFixedEndSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM,   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
constexpr int kJobSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
// Ctrl-C, Ctrl-\ and Ctrl-Z from the keyboard: ignored from the restore of
// the terminal on, since keys typed then are dropped, not obeyed.
constexpr int kKeyboardSignals[] = {SIGINT, SIGQUIT, SIGTSTP};

}  // namespace

struct sigaction g_previous[NSIG];
bool g_keyboard_quiet = false;  // kKeyboardSignals ignored since a Close

bool IsFatalSignal(int sig) {
  for (int s : kFatalSignals) {
    if (s == sig) return true;
  }
  return false;
}

bool IsKeyboardSignal(int sig) {
  for (int s : kKeyboardSignals) {
    if (s == sig) return true;
  }
  return false;
}

SignalSet::SignalSet() {
  auto add = [&](int sig, bool ends) {
    if (sig <= 0 || sig >= NSIG) return;
    for (int i = 0; i < count; ++i)
      if (signals[i] == sig) return;
    signals[count++] = sig;
    end[sig] = ends;
  };
  for (int sig : kFatalSignals) add(sig, false);
  for (int sig : kFixedEndSignals) add(sig, true);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) add(sig, true);
#endif
  for (int sig : kJobSignals) add(sig, false);
}

const SignalSet& HandledSignals() {
  static const SignalSet set;
  return set;
}

bool IsEndSignal(int sig) { return sig > 0 && sig < NSIG && HandledSignals().end[sig]; }

void BlockHandledSignals(sigset_t* previous) {
  sigset_t handled;
  sigemptyset(&handled);
  const SignalSet& set = HandledSignals();
  for (int i = 0; i < set.count; ++i) sigaddset(&handled, set.signals[i]);
  sigprocmask(SIG_BLOCK, &handled, previous);
}

void WriteToTerminal(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

void HandBackTerminal(int when) {
  if (g_tty < 0) return;
  // One write, assembled without the heap (a crash may come from inside it).
  char out[64];
  size_t size = 0;
  auto add = [&](std::string_view piece) {
    for (char c : piece) out[size++] = c;
  };
  add(vt::kDefaultPen);
  add(g_default_cursor_shape);
  add(vt::kShowCursor);
  if (g_alternate) {
    add(vt::kCursorHome);
    add(vt::kClearScreen);
    WriteToTerminal(g_tty, out, size);
    WriteToTerminal(g_tty, g_user_text, g_user_text_size);
    size = 0;
    add(vt::kLeaveAlternateScreen);
  }
  WriteToTerminal(g_tty, out, size);
  g_alternate = 0;
  while (tcsetattr(g_tty, when, &g_saved_modes) != 0 && errno == EINTR) {
  }
}

void SetUserText(const char* text, size_t size) {
  if (size > sizeof g_user_text) {
    text += size - sizeof g_user_text;
    size = sizeof g_user_text;
  }
  for (size_t i = 0; i < size; ++i) g_user_text[i] = text[i];
  g_user_text_size = size;
}

void EmergencyRestore() {
  if (!g_taken || g_tty < 0) return;
  g_taken = 0;
  HandBackTerminal(TCSANOW);
}

void OnSignal(int sig) {
  int saved_errno = errno;
  // clang-format off
  switch (sig) {
    case SIGWINCH: g_resized = 1; break;
    case SIGTSTP: g_stop_requested = 1; break;
    case SIGCONT: g_continued = 1; break;
    default:
      if (g_end_signal == 0) g_end_signal = sig;
      break;
  }
  // clang-format on
  if (g_wake_write >= 0) {
    char byte = 0;
    (void)!write(g_wake_write, &byte, 1);
  }
  errno = saved_errno;
}

// A crash: the terminal comes back first, then the signal goes on to
// whatever handled it before (the default, or a sanitizer's report).
void OnFatalSignal(int sig) {
  EmergencyRestore();
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);
}

// While a child runs: its stop or end wakes the wait loop.
void OnChildSignal(int) {
  int saved_errno = errno;
  if (g_wake_write >= 0) {
    char byte = 0;
    (void)!write(g_wake_write, &byte, 1);
  }
  errno = saved_errno;
}

void RestoreAtExit() { EmergencyRestore(); }

void ClearSignalFlags() {
  g_resized = 0;
  g_stop_requested = 0;
  g_continued = 0;
  g_end_signal = 0;
}

}  // namespace kelvane::terminal_signals
