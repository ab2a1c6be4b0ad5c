#include "platform/unix/unix_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/unix/unix_signals.h"
#include "platform/unix/unix_terminfo.h"

namespace kelvane {

using namespace terminal_signals;

namespace {

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

// --- The terminal ------------------------------------------------------------

struct UnixTerminal::Impl {
  int fd = -1;
  int wake_read = -1;
  struct termios raw_modes;
  bool job_control = true;          // false when stop signals were ignored at Open
  struct sigaction child_previous;  // SIGCHLD as it was before a child ran
  bool blink = true;
  int esc_wait = 25;
  ScreenRenderer renderer{ColorMode::kAnsi16, CursorShapes::kXterm, true, kScreenLines, kScreenColumns};
  std::string input;        // bytes read and not yet decoded
  bool have_frame = false;  // false too while a child's screen is shown
  // The text written under a child's last line since it ended (in the bytes
  // the terminal was sent), to write again where the terminal lost it.
  std::string child_text;
  PCSCREEN frame[kScreenCells];
  CursorState frame_cursor;

  // Writes all of `data`, after a take-over still held back (so that the
  // first screen goes out in one write with it); gives up quietly when the
  // terminal has gone.
  void Write(std::string_view data) {
    if (!held_take_over.empty()) {
      std::string all = std::move(held_take_over) + std::string(data);
      held_take_over.clear();
      g_alternate = 1;
      WriteToTerminal(fd, all.data(), all.size());
      return;
    }
    WriteToTerminal(fd, data.data(), data.size());
  }
  // A take-over from the user's screen not yet sent: nothing has been drawn
  // since, so that a hand-back meanwhile has nothing to leave.
  std::string held_take_over;

  // The one take-over of the terminal, the counterpart of HandBackTerminal
  // (at Open, on resuming from Ctrl-Z, when continued by something else,
  // for a stopped child continued, after the child): `modes` set, whatever
  // a program may have left undone put back (vt::kResetModes), and the
  // alternate screen, entered afresh when the user's screen is shown
  // (`from_user_screen`), else made sure of without clearing what it shows.
  // What the terminal shows is no longer known then: a whole redraw is due.
  void TakeTerminal(const struct termios& modes, bool from_user_screen) {
    SetModes(modes, TCSANOW);
    std::string out = std::string(vt::kDefaultPen) + std::string(vt::kResetModes);
    if (from_user_screen) {
      out += vt::kEnterAlternateScreen;
      held_take_over = std::move(out);
    } else {
      out += vt::kShowAlternateScreen;
      held_take_over.clear();
      g_alternate = 1;
      Write(out);
    }
    ReadSize();
    renderer.Invalidate();
  }

  void SetModes(const struct termios& modes, int when) {
    while (tcsetattr(fd, when, &modes) != 0 && errno == EINTR) {
    }
  }

  void ReadSize() {
    // The renderer holds the size; 0 x 0 when the terminal does not tell.
    struct winsize size;
    if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
      renderer.SetSize(size.ws_row, size.ws_col);
    } else {
      renderer.SetSize(0, 0);
    }
  }

  // Draws the last frame again, when the terminal's picture is stale.
  void Redraw() {
    if (!have_frame) return;
    std::string out;
    renderer.Render(frame, frame_cursor, &out);
    Write(out);
  }

  void DrainWakePipe() {
    char buffer[64];
    while (read(wake_read, buffer, sizeof buffer) > 0) {
    }
  }

  // Ctrl-Z: the user's screen and modes back, stop, and on resume the full
  // screen again.
  void Suspend() {
    g_stop_requested = 0;
    if (!job_control) return;
    HandBackTerminal(TCSADRAIN);
    struct sigaction stop_default = {}, mine;
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    sigaction(SIGTSTP, &stop_default, &mine);
    kill(0, SIGTSTP);  // the whole job stops, as the shell expects
    sigaction(SIGTSTP, &mine, nullptr);
    g_continued = 0;
    g_stop_requested = 0;
    TakeTerminal(raw_modes, true);
    if (have_frame) {
      Redraw();
    } else if (!child_text.empty()) {
      // The child's lines are gone with the screen; the question is not.
      Write(std::string(vt::kCursorHome) + child_text + std::string(vt::kShowCursor));
    }
  }

  // The child stopped: stop too, as a shell's job stops, with the user's
  // screen and modes back; on continuing, continue the child into its own
  // modes on the alternate screen.
  // The shape a child's text is written under, as this terminal is told it.
  std::string_view UnderlineCursor() const {
    return CursorShapeSequence(renderer.cursor_shapes(), CursorShape::kUnderline);
  }

  void StopWithChild(pid_t child) {
    if (!job_control) return;  // no shell would continue us
    struct termios child_modes;
    bool have_modes = tcgetattr(fd, &child_modes) == 0;
    HandBackTerminal(TCSADRAIN);
    struct sigaction stop_default = {}, mine;
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    sigaction(SIGTSTP, &stop_default, &mine);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &mine, nullptr);
    g_continued = 0;
    g_stop_requested = 0;
    kill(child, SIGCONT);  // however we were continued, the child goes on too
    TakeTerminal(have_modes ? child_modes : g_saved_modes, true);
    // The child's view of it: a cleared screen's top left, the cursor as
    // SuspendForChild gave it.
    Write(std::string(vt::kCursorHome) + std::string(UnderlineCursor()) + std::string(vt::kShowCursor));
  }

  // Why the program is to end, once that is known; the wait that learns it
  // returns at once and reports it.
  EndEvent end;

  // Acts on the signals that came since the last look. False once the
  // program is to end (see `end`).
  bool HandleSignals() {
    if (end) return false;
    if (g_end_signal != 0) {
      int sig = g_end_signal;
      g_end_signal = 0;
      end = EndEvent{EndEvent::Kind::kSignal, sig};
      return false;
    }
    if (g_stop_requested) Suspend();
    if (g_continued) {
      // Stopped by something else: the modes may have been changed meanwhile.
      g_continued = 0;
      TakeTerminal(raw_modes, false);
      g_resized = 1;
    }
    if (g_resized) {
      g_resized = 0;
      ReadSize();
      Redraw();
    }
    return true;
  }

  // The end learnt, handed to the caller once.
  EndEvent TakeEnd() {
    EndEvent e = end;
    end = EndEvent{};
    return e;
  }

  // Waits for a byte from the terminal for up to `timeout_ms` (-1: no
  // limit), acting on signals meanwhile. True when one was added to `input`;
  // false when the time is up or the program is to end (see `end`).
  bool WaitForInput(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int wait = -1;
      if (timeout_ms >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      struct pollfd polls[2] = {{fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
      int ready = poll(polls, 2, wait);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return HangUp(EndEvent::Kind::kHangUp);
      }
      if (polls[1].revents & POLLIN) {
        DrainWakePipe();
        if (!HandleSignals()) return false;
      }
      if (polls[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        // One byte: what follows the key being decoded stays in the
        // terminal's queue, for the backup program when this key starts it.
        char byte;
        ssize_t n = read(fd, &byte, 1);
        if (n > 0) {
          input += byte == '\n' ? '\r' : byte;
          return true;
        }
        if (n == 0) return HangUp(EndEvent::Kind::kInputEnded);
        if (errno != EINTR && errno != EAGAIN) return HangUp(EndEvent::Kind::kHangUp);
      }
      if (ready == 0 && wait == 0) return false;
    }
  }

  // The terminal went away: the program ends as on a hang-up.
  bool HangUp(EndEvent::Kind kind) {
    end = EndEvent{kind, SIGHUP};
    return false;
  }
};

UnixTerminal::UnixTerminal() : impl_(std::make_unique<Impl>()) {}

UnixTerminal::~UnixTerminal() { Close(); }

bool UnixTerminal::is_open() const { return impl_->fd >= 0; }

namespace {

// The controlling terminal (/dev/tty, so redirected standard streams do not
// matter), its modes as found, and a non-blocking wake pipe for the signal
// handlers. False, with nothing left open, when there is none.
bool OpenControllingTerminal(int* fd, struct termios* modes, int wake[2]) {
  *fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return false;
  if (tcgetattr(*fd, modes) != 0 || pipe(wake) != 0) {
    close(*fd);
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    fcntl(wake[i], F_SETFD, FD_CLOEXEC);
    fcntl(wake[i], F_SETFL, fcntl(wake[i], F_GETFL) | O_NONBLOCK);
  }
  return true;
}

// The terminal's handlers for every signal it handles, what each was before
// kept for the Close; a signal the parent ignores stays ignored. Whether
// job control is ours (Ctrl-Z not ignored by the parent).
bool InstallSignalHandlers() {
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(RestoreAtExit);
    exit_hook = true;
  }
  const SignalSet& handled = HandledSignals();
  for (int i = 0; i < handled.count; ++i) {
    int sig = handled.signals[i];
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = IsFatalSignal(sig) ? OnFatalSignal : OnSignal;
    action.sa_flags = IsFatalSignal(sig) ? 0 : SA_RESTART;
    // The keyboard's signals were quieted by the last Close: what they were
    // before that is what a Close puts back.
    if (!(g_keyboard_quiet && IsKeyboardSignal(sig))) sigaction(sig, nullptr, &g_previous[sig]);
    // A signal the parent chose to ignore (nohup, a shell without job
    // control) stays ignored.
    bool ignored = g_previous[sig].sa_handler == SIG_IGN;
    if (ignored && (IsEndSignal(sig) || sig == SIGTSTP)) {
      if (g_keyboard_quiet && IsKeyboardSignal(sig)) sigaction(sig, &g_previous[sig], nullptr);
      continue;
    }
    sigaction(sig, &action, nullptr);
  }
  g_keyboard_quiet = false;
  return g_previous[SIGTSTP].sa_handler != SIG_IGN;
}

// The raw modes of the full screen, from the modes found.
struct termios RawModes(const struct termios& found, bool job_control) {
  struct termios raw = found;
  // ICRNL stays: Enter typed ahead for the backup program must end its line
  // there (it comes here as a line feed and is read back as Enter).
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | IXON);
  raw.c_iflag |= ICRNL;
  raw.c_oflag &= ~OPOST;
  // Ctrl-C and Ctrl-Z stay signals, so that the terminal acts on them as
  // they are typed, however many keys wait before them; Ctrl-\ is a key.
  // NOFLSH: the keys before a Ctrl-Z stay, and a frame being written is
  // not cut.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG | NOFLSH;
  // Where the parent ignores the signal, the key comes as a byte and
  // ReadKey acts on it.
  raw.c_cc[VINTR] = g_previous[SIGINT].sa_handler == SIG_IGN ? _POSIX_VDISABLE : 3;
  raw.c_cc[VSUSP] = job_control ? 26 : _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
#ifdef VDSUSP
  raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

// Three steps: the terminal taken, the signal handlers installed, the full
// screen's modes and the alternate screen entered.
bool UnixTerminal::Open() {
  Impl& t = *impl_;
  if (t.fd >= 0) return true;
  if (g_tty >= 0) return false;  // another terminal object has it
  int fd = -1;
  struct termios modes;
  int wake[2];
  if (!OpenControllingTerminal(&fd, &modes, wake)) return false;

  // No handler may run before the state it uses is complete.
  sigset_t previous_mask;
  BlockHandledSignals(&previous_mask);

  t.fd = fd;
  t.wake_read = wake[0];
  g_wake_write = wake[1];
  g_tty = fd;
  g_saved_modes = modes;
  CursorShapes shapes = TerminalCursorShapes();
  g_default_cursor_shape = CursorShapeSequence(shapes, CursorShape::kDefault);
  ClearSignalFlags();
  g_taken = 1;
  t.job_control = InstallSignalHandlers();

  t.raw_modes = RawModes(modes, t.job_control);
  t.input.clear();
  t.have_frame = false;
  t.child_text.clear();
  t.esc_wait = EscWaitMilliseconds(EnvValue("ESCDELAY"));
  t.renderer = ScreenRenderer(TerminalColorMode(), shapes, t.blink, kScreenLines, kScreenColumns);
  t.TakeTerminal(t.raw_modes, true);

  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  return true;
}

void UnixTerminal::Show(const PCSCREEN* cells, const CursorState& cursor) {
  Impl& t = *impl_;
  if (t.fd < 0) return;
  std::memcpy(t.frame, cells, sizeof t.frame);
  t.frame_cursor = cursor;
  t.have_frame = true;
  std::string out;
  t.renderer.Render(cells, cursor, &out);
  t.Write(out);
}

void UnixTerminal::Close() {
  Impl& t = *impl_;
  if (t.fd < 0) return;
  sigset_t previous_mask;
  BlockHandledSignals(&previous_mask);

  // Keys typed after the program decided to end must not reach the shell:
  // TCSAFLUSH drops them, up to the moment the modes change.
  t.held_take_over.clear();  // nothing drawn: nothing to leave
  HandBackTerminal(TCSAFLUSH);
  g_taken = 0;
  // The program is about to end: a key flood still coming must not end it
  // from the keyboard after all (the saved history is already there).
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const SignalSet& handled = HandledSignals();
  for (int i = 0; i < handled.count; ++i) {
    int sig = handled.signals[i];
    sigaction(sig, IsKeyboardSignal(sig) ? &ignore : &g_previous[sig], nullptr);
  }
  g_keyboard_quiet = true;

  close(t.wake_read);
  close(g_wake_write);
  close(t.fd);
  t.fd = t.wake_read = -1;
  g_wake_write = -1;
  g_tty = -1;
  t.input.clear();
  t.have_frame = false;
  ClearSignalFlags();
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

KeyEvent UnixTerminal::ReadKey() {
  Impl& t = *impl_;
  if (t.fd < 0) return {};
  for (;;) {
    if (!t.HandleSignals()) return KeyEvent{{}, t.TakeEnd()};
    if (t.input.empty()) {
      t.WaitForInput(-1);
      continue;
    }
    DecodedKey decoded = DecodeKey(t.input, false);
    if (decoded.length == 0) {
      // The start of a sequence, or a lone Esc: wait a moment for the rest.
      if (t.WaitForInput(t.esc_wait)) continue;
      if (t.end) return KeyEvent{{}, t.TakeEnd()};
      decoded = DecodeKey(t.input, true);
    }
    t.input.erase(0, decoded.length);
    if (!decoded.has_key) continue;
    if (decoded.key.ascii == 3) return KeyEvent{{}, EndEvent{EndEvent::Kind::kSignal, SIGINT}};
    if (decoded.key.ascii == 26) {
      t.Suspend();
      continue;
    }
    return KeyEvent{decoded.key, {}};
  }
}

void UnixTerminal::WriteText(std::string_view text) {
  Impl& t = *impl_;
  if (t.fd < 0) return;
  std::string utf8, out;
  AppendCp437AsUtf8(text, true, &utf8);
  for (char c : utf8) {
    if (c == '\n') out += '\r';  // raw mode: no carriage return of its own
    out += c;
  }
  t.child_text += out;
  out += t.UnderlineCursor();
  out += vt::kShowCursor;
  t.Write(out);
  t.renderer.Invalidate();
}

void UnixTerminal::DropTypedKeys() {
  Impl& t = *impl_;
  if (t.fd < 0) return;
  tcflush(t.fd, TCIFLUSH);
  t.input.clear();
}

void UnixTerminal::SetUserText(std::string_view utf8) {
  std::string text;
  for (char c : utf8) {
    if (c == '\n') text += '\r';
    text += c;
  }
  // Whole lines only, from as much as the hand-back holds.
  if (text.size() > terminal_signals::kUserTextSize) {
    size_t start = text.find('\n', text.size() - terminal_signals::kUserTextSize);
    text.erase(0, start == std::string::npos ? text.size() : start + 1);
  }
  sigset_t previous_mask;
  BlockHandledSignals(&previous_mask);
  terminal_signals::SetUserText(text.data(), text.size());
  sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

void UnixTerminal::Bell() {
  if (impl_->fd >= 0) impl_->Write("\a");
}

EndEvent UnixTerminal::Delay(uint16_t milliseconds) {
  Impl& t = *impl_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (t.fd >= 0 && !t.HandleSignals()) return t.TakeEnd();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    struct pollfd wake = {t.fd >= 0 ? t.wake_read : -1, POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(left.count())) > 0) t.DrainWakePipe();
  }
}

void UnixTerminal::SetBlink(bool blink) {
  impl_->blink = blink;
  impl_->renderer.SetBlink(blink);
}

void UnixTerminal::SuspendForChild() {
  Impl& t = *impl_;
  if (t.fd < 0) return;
  // The child writes where our cursor is; when that is out of view, at the
  // nearest place in view.
  int row = t.frame_cursor.y - t.renderer.top_cut(), column = t.frame_cursor.x;
  if (row < 1) row = 1;
  if (column < 1) column = 1;
  if (column > t.renderer.visible_columns()) column = t.renderer.visible_columns();
  std::string out = std::string(vt::kDefaultPen) + std::string(t.UnderlineCursor()) + std::string(vt::kCsi) +
                    std::to_string(row) + ";" + std::to_string(column) + "H" + std::string(vt::kShowCursor);
  t.Write(out);
  t.SetModes(g_saved_modes, TCSADRAIN);
  // Ctrl-Z stays caught: this process stops when the child does, after it
  // has left the alternate screen (WaitForChild).
  struct sigaction on_child = {};
  on_child.sa_handler = OnChildSignal;
  sigemptyset(&on_child.sa_mask);
  on_child.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &on_child, &t.child_previous);
  t.renderer.Invalidate();
}

int UnixTerminal::WaitForChild(int pid) {
  Impl& t = *impl_;
  bool passed_on = false;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (r == pid && WIFSTOPPED(status)) {
      if (t.fd >= 0) t.StopWithChild(pid);
      continue;
    }
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;  // not ours to wait for
    if (g_end_signal != 0 && !passed_on) {
      kill(pid, g_end_signal);
      kill(pid, SIGCONT);  // a stopped child acts on it too
      passed_on = true;
    }
    g_stop_requested = 0;  // Ctrl-Z is the child's: its stop is what counts
    if (t.fd < 0) {
      int r2;
      while ((r2 = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      return r2 == pid ? status : 0;
    }
    struct pollfd wake = {t.wake_read, POLLIN, 0};
    if (poll(&wake, 1, -1) > 0) t.DrainWakePipe();
  }
}

EndEvent UnixTerminal::ResumeAfterChild() {
  Impl& t = *impl_;
  if (t.fd < 0) return {};
  sigaction(SIGCHLD, &t.child_previous, nullptr);
  g_continued = 0;
  g_stop_requested = 0;
  // The program's last lines stay in view: nothing is drawn until asked,
  // and a redraw (a resize) does not draw the frame from before it.
  t.TakeTerminal(t.raw_modes, false);
  t.have_frame = false;
  t.child_text.clear();
  g_resized = 0;
  if (g_end_signal != 0) {
    int sig = g_end_signal;
    g_end_signal = 0;
    return EndEvent{EndEvent::Kind::kSignal, sig};
  }
  return {};
}

}  // namespace kelvane
