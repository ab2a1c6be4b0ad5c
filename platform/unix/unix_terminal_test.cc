// The terminal on a pseudo-terminal of its own: each case runs in a child
// process whose controlling terminal is the pty, and the test types at the
// master side and reads what the terminal was sent.
#include "platform/unix/unix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/unix/unix_host.h"

namespace kelvane {
namespace {

struct PtyRun {
  int master = -1;
  pid_t pid = -1;
  std::string output;  // all the child sent to the terminal
  int status = 0;
  bool ended = false;
};

// Starts `body` in a child whose controlling terminal is a new pty (in its
// ordinary modes, 80 x 25). The child ends with `body`'s exit code, or 100.
PtyRun StartOnPty(const std::function<int()>& body) {
  PtyRun run;
  run.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (run.master < 0 || grantpt(run.master) != 0 || unlockpt(run.master) != 0) return run;
  std::string slave = ptsname(run.master);
  struct winsize size = {25, 80, 0, 0};
  ioctl(run.master, TIOCSWINSZ, &size);
  run.pid = fork();
  if (run.pid == 0) {
    ::close(run.master);
    setsid();
    int fd = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0) _exit(99);
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    _exit(body());
  }
  fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);
  return run;
}

// Reads the terminal's output for `ms` milliseconds, or until the child
// ended (true then).
bool Pump(PtyRun& run, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!run.ended) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(run.master, buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(n));
    if (waitpid(run.pid, &run.status, WNOHANG) == run.pid) {
      run.ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    struct pollfd p = {run.master, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return run.ended;
}

// Waits for `text` in the output (at most `ms`).
bool PumpUntil(PtyRun& run, const std::string& text, int ms, size_t from = 0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (run.output.find(text, from) == std::string::npos) {
    if (Pump(run, 10) || std::chrono::steady_clock::now() >= end)
      return run.output.find(text, from) != std::string::npos;
  }
  return true;
}

void Type(PtyRun& run, const std::string& bytes) {
  ASSERT_EQ(::write(run.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Ends the child if it is still running; its exit code, -signal when a
// signal ended it, 1000 when it had to be killed.
int Finish(PtyRun& run, int ms) {
  bool ended = Pump(run, ms);
  if (!ended) {
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &run.status, 0);
  }
  ::close(run.master);
  if (!ended) return 1000;
  return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -WTERMSIG(run.status);
}

// The child's terminal is in a mode a shell's user types in.
bool ModesAreOrdinary(int master) {
  struct termios modes;
  if (tcgetattr(master, &modes) != 0) return false;
  return (modes.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) && (modes.c_oflag & OPOST);
}

char arg0[] = "kelvane";
char* argv0[] = {arg0, nullptr};

// A screen with `text` on line 1 and the cursor hidden.
void ShowText(UnixHost& host, const std::string& text) {
  PCSCREEN cells[kScreenCells];
  for (size_t i = 0; i < text.size(); ++i) cells[i].CHARACTER = static_cast<uint8_t>(text[i]);
  CursorState cursor;
  cursor.top = 0x20;
  host.screen.ShowScreen(cells, cursor);
}

// In a pty child: the runtime on a Unix host and a terminal of its own, open
// with an empty screen shown; then `ready` goes out, so that the test knows
// it may type. `body`'s result, or 98 without a terminal.
int WithOpenTerminal(const std::string& ready, const std::function<int(UnixTerminal&)>& body) {
  UnixHost host(1, argv0);
  StartRuntime(host);
  UnixTerminal terminal;
  if (!terminal.Open()) return 98;
  terminal.Show(VideoMemory(), CursorState{});
  if (!ready.empty()) ::write(::open("/dev/tty", O_WRONLY), ready.data(), ready.size());
  return body(terminal);
}

// The prompt's loop: every key is refused with a beep and its wait. The host
// reports an end; the runtime ends the program with it.
int RefuseEveryKey() {
  UnixHost host(1, argv0);
  StartRuntime(host);
  if (host.screen.OpenScreen() != FullScreen::kHere) return 98;
  ShowText(host, "QUESTION");
  for (;;) {
    BiosReadKey();
    SOUND(350);
    DELAY(100);
    NOSOUND();
  }
}

TEST(UnixTerminal, CtrlCEndsAtOnceBehindWaitingKeys) {
  PtyRun run = StartOnPty(RefuseEveryKey);
  ASSERT_TRUE(PumpUntil(run, "QUESTION", 5000));
  auto start = std::chrono::steady_clock::now();
  Type(run, std::string(200, 'x') + "\x03");
  // Each refused key costs 100 ms: 200 of them 20 s.
  int code = Finish(run, 3000);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(code, 130) << "after " << took.count() << " ms";
}

// A parent that ignores SIGINT (a script's trap) still lets Ctrl-C end the
// reminder's own screens.
TEST(UnixTerminal, CtrlCEndsWhereTheParentIgnoresSigint) {
  PtyRun run = StartOnPty([] {
    signal(SIGINT, SIG_IGN);
    return RefuseEveryKey();
  });
  ASSERT_TRUE(PumpUntil(run, "QUESTION", 5000));
  Type(run, "x\x03");
  Pump(run, 3000);
  EXPECT_TRUE(ModesAreOrdinary(run.master));
  EXPECT_EQ(Finish(run, 0), 130);
}

// An ending signal ends the run with 128 + the signal; a crash signal goes
// on to its default action once the terminal is back. Either way the user's
// modes, the ordinary screen and a visible cursor come back.
TEST(UnixTerminal, EveryEndingOrCrashSignalRestoresTheTerminal) {
  struct Case {
    int sig;
    int code;  // as Finish gives it
  };
  std::vector<Case> cases;
  for (int sig : {SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGVTALRM, SIGPROF,
                  SIGRTMIN, SIGRTMAX})
    cases.push_back({sig, 128 + sig});
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) cases.push_back({sig, -sig});
  for (const Case& c : cases) {
    PtyRun run = StartOnPty([sig = c.sig] {
      signal(sig, SIG_DFL);  // not a sanitizer's report: the signal's own end
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      return RefuseEveryKey();
    });
    ASSERT_TRUE(PumpUntil(run, "QUESTION", 5000)) << c.sig;
    EXPECT_FALSE(ModesAreOrdinary(run.master)) << c.sig;
    size_t shown = run.output.size();
    kill(run.pid, c.sig);
    bool ended = Pump(run, 3000);
    EXPECT_TRUE(ModesAreOrdinary(run.master)) << "signal " << c.sig;
    int code = Finish(run, 0);
    EXPECT_TRUE(ended) << "signal " << c.sig;
    EXPECT_EQ(code, c.code) << "signal " << c.sig;
    std::string after = run.output.substr(shown);
    EXPECT_NE(after.find("\x1b[?1049l"), std::string::npos) << "alternate screen left on, signal " << c.sig;
    EXPECT_NE(after.find("\x1b[?25h"), std::string::npos) << "cursor left hidden, signal " << c.sig;
  }
}

TEST(UnixTerminal, ResizeRedrawsTheScreen) {
  PtyRun run = StartOnPty(RefuseEveryKey);
  ASSERT_TRUE(PumpUntil(run, "QUESTION", 5000));
  size_t shown = run.output.size();
  Pump(run, 100);
  EXPECT_EQ(run.output.find("QUESTION", shown), std::string::npos) << "drawn again without a resize";
  struct winsize size = {30, 100, 0, 0};
  ioctl(run.master, TIOCSWINSZ, &size);  // the child is told by SIGWINCH
  EXPECT_TRUE(PumpUntil(run, "QUESTION", 3000, shown)) << "not redrawn after the resize";
  Type(run, "\x03");
  EXPECT_EQ(Finish(run, 3000), 130);
}

// Reads what the terminal still holds for the next reader, without waiting.
std::string Queued() {
  int fd = ::open("/dev/tty", O_RDONLY | O_NONBLOCK);
  std::string queued;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) queued.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return queued;
}

// The child's verdict goes out as its exit code: 0 when all held.
TEST(UnixTerminal, KeysAfterTheKeyReadStayForTheNextReader) {
  PtyRun run = StartOnPty([] {
    return WithOpenTerminal("OPEN", [](UnixTerminal& terminal) {
      KeyStroke key = terminal.ReadKey().key;
      if (key.ascii != 'y') return 2;
      key = terminal.ReadKey().key;  // an escape sequence: exactly its bytes
      if (key.scan != 72 || key.ascii != 0) return 3;
      usleep(100 * 1000);  // the rest surely arrived
      terminal.SuspendForChild();
      std::string queued = Queued();
      terminal.ResumeAfterChild();
      terminal.Close();
      // Enter ends the line for a reader in the ordinary modes.
      return queued == "typed ahead\n" ? 0 : 4;
    });
  });
  ASSERT_TRUE(PumpUntil(run, "OPEN", 5000));
  Type(run, "y\x1b[Atyped ahead\r");
  EXPECT_EQ(Finish(run, 5000), 0);
}

// Over a slow link the bytes of one key come apart: the terminal waits (up
// to ESCDELAY) for the rest of a sequence instead of taking its Esc alone.
TEST(UnixTerminal, AKeyWhoseBytesArriveApartIsOneKey) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // typed 150 ms apart
    uint8_t scan, ascii;
  };
  const Case cases[] = {
      {"Up, Esc alone first", {"\x1b", "[A"}, 72, 0},
      {"Up, its last byte late", {"\x1b[", "A"}, 72, 0},
      {"F5, in three pieces", {"\x1b", "[1", "5~"}, 63, 0},
      {"Esc with nothing after it", {"\x1b"}, 1, 27},
  };
  for (const Case& c : cases) {
    PtyRun run = StartOnPty([&c] {
      setenv("ESCDELAY", "1000", 1);
      return WithOpenTerminal("OPEN", [&c](UnixTerminal& terminal) {
        KeyStroke key = terminal.ReadKey().key;
        terminal.Close();
        return key.scan == c.scan && key.ascii == c.ascii ? 0 : 1;
      });
    });
    ASSERT_TRUE(PumpUntil(run, "OPEN", 5000)) << c.name;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0) Pump(run, 150);
      Type(run, c.pieces[i]);
    }
    EXPECT_EQ(Finish(run, 5000), 0) << c.name;
  }
}

TEST(UnixTerminal, KeysTypedBeforeTheCloseAreDropped) {
  PtyRun run = StartOnPty([] {
    return WithOpenTerminal("OPEN", [](UnixTerminal& terminal) {
      if (terminal.ReadKey().key.ascii != 'n') return 2;
      usleep(100 * 1000);
      terminal.Close();
      std::string queued = Queued();
      return queued.empty() ? 0 : 3;
    });
  });
  ASSERT_TRUE(PumpUntil(run, "OPEN", 5000));
  Type(run, "nleft for the shell\r");
  EXPECT_EQ(Finish(run, 5000), 0);
}

TEST(UnixTerminal, AKeyFloodAfterTheRestoreDoesNotEndTheProgram) {
  PtyRun run = StartOnPty([] {
    return WithOpenTerminal("", [](UnixTerminal& terminal) {
      terminal.Close();
      ::write(::open("/dev/tty", O_WRONLY), "CLOSED", 6);
      usleep(300 * 1000);  // the flood comes in now
      return 0;
    });
  });
  ASSERT_TRUE(PumpUntil(run, "CLOSED", 5000));
  ASSERT_TRUE(ModesAreOrdinary(run.master));
  Type(run, "\x1c\x03\x1a\x1c\x03\x1a");
  EXPECT_EQ(Finish(run, 5000), 0);
}

// After a child the terminal is taken back whole (modes reset, on the
// alternate screen) without clearing what the child left, and text then
// follows it. Keys typed while the child ran are dropped when asked; a key
// typed after that is read.
TEST(UnixTerminal, AfterAChildKeysTypedMeanwhileAreDroppedAndItsScreenStays) {
  PtyRun run = StartOnPty([] {
    return WithOpenTerminal("OPEN", [](UnixTerminal& terminal) {
      terminal.SuspendForChild();
      ::write(::open("/dev/tty", O_WRONLY), "CHILD\n", 6);
      // The child's time: a line typed then waits in the terminal's queue.
      struct pollfd typed = {::open("/dev/tty", O_RDONLY), POLLIN, 0};
      if (poll(&typed, 1, 5000) != 1) return 2;
      terminal.ResumeAfterChild();
      terminal.DropTypedKeys();
      terminal.WriteText("ASK\n");
      KeyStroke key = terminal.ReadKey().key;
      terminal.Close();
      return key.ascii == 'n' ? 0 : 3;
    });
  });
  ASSERT_TRUE(PumpUntil(run, "CHILD", 5000));
  size_t child = run.output.find("CHILD");
  Type(run, "yy\r");
  ASSERT_TRUE(PumpUntil(run, "ASK\r\n", 5000, child));
  const std::string resumed = run.output.substr(child, run.output.find("ASK", child) - child);
  EXPECT_NE(resumed.find(std::string(vt::kDefaultPen) + std::string(vt::kResetModes) +
                         std::string(vt::kShowAlternateScreen)),
            std::string::npos);
  EXPECT_EQ(resumed.find(vt::kEnterAlternateScreen), std::string::npos) << "entered afresh, clearing the child's";
  EXPECT_EQ(resumed.find(vt::kClearScreen), std::string::npos);
  Type(run, "n");
  EXPECT_EQ(Finish(run, 5000), 0);
}

// The hand-back clears what was drawn and writes the user's text afresh
// before it leaves the alternate screen: a terminal without one keeps that
// text, not the full screen.
TEST(UnixTerminal, TheHandBackWritesTheUsersTextAfreshBeforeLeaving) {
  PtyRun run = StartOnPty([] {
    return WithOpenTerminal("OPEN", [](UnixTerminal& terminal) {
      terminal.SetUserText("BANNER\nLINE\n");
      terminal.Close();
      return 0;
    });
  });
  ASSERT_TRUE(PumpUntil(run, "OPEN", 5000));
  EXPECT_EQ(Finish(run, 5000), 0);
  const std::string closed = run.output.substr(run.output.find("OPEN"));
  const std::string want = std::string(vt::kCursorHome) + std::string(vt::kClearScreen) + "BANNER\r\nLINE\r\n" +
                           std::string(vt::kLeaveAlternateScreen);
  EXPECT_NE(closed.find(want), std::string::npos) << closed;
}

// A whole session (the screen, a program's turn, a line written, the hand
// back) tells each terminal the cursor's shape only in sequences it knows:
// one it does not know would leave characters on the screen.
TEST(UnixTerminal, CursorShapesOnlyAsTheTerminalKnowsThem) {
  const std::regex kAnyShape("\x1b\\[[0-9]* q|\x1b\\[\\?[0-9]+c");
  struct Case {
    const char* term;
    std::vector<std::string> shapes;  // in the order sent
  } const cases[] = {
      {"xterm-256color", {"\x1b[4 q", "\x1b[4 q", "\x1b[4 q", "\x1b[0 q"}},
      {"linux", {"\x1b[?2c", "\x1b[?2c", "\x1b[?2c", "\x1b[?0c"}},
      {"vt100", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    PtyRun run = StartOnPty([&] {
      setenv("TERM", c.term, 1);
      return WithOpenTerminal("OPEN", [](UnixTerminal& terminal) {
        terminal.SuspendForChild();
        terminal.ResumeAfterChild();
        terminal.WriteText("ASK\n");
        terminal.Close();
        return 0;
      });
    });
    ASSERT_TRUE(PumpUntil(run, "OPEN", 5000));
    EXPECT_EQ(Finish(run, 5000), 0);
    std::vector<std::string> sent;
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), kAnyShape), end; it != end; ++it)
      sent.push_back(it->str());
    EXPECT_EQ(sent, c.shapes);
  }
}

}  // namespace
}  // namespace kelvane
