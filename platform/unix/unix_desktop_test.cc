#include "platform/unix/unix_desktop.h"

#include <sys/socket.h>

#include <chrono>
#include <map>

#include "platform/unix/unix_host_test.h"

namespace kelvane {
namespace {

// EnvLookup is a plain function pointer and can carry no state, so the variables sit in a static
// map. A pointer from Get holds only until that map is next assigned.
struct Env {
  static inline std::map<std::string, std::string> values;
  static const char* Get(const char* name) {
    auto it = values.find(name);
    return it == values.end() ? nullptr : it->second.c_str();
  }
};

TEST(DesktopTest, OnlyAGraphicalSessionOpensATerminalWindowAndOnlyOnce) {
  struct {
    std::map<std::string, std::string> env;
    bool opens;
  } cases[] = {
      {{}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{{"DISPLAY", ":0"}, {kOpenedMarker, "1"}}, false},  // already in the window it opened
      {{{"DISPLAY", ":0"}, {kOpenedMarker, ""}}, true},
  };
  for (const auto& c : cases) {
    Env::values = c.env;
    EXPECT_EQ(ShouldOpenTerminalWindow(Env::Get), c.opens) << ::testing::PrintToString(c.env);
  }
}

TEST(DesktopTest, TheUsersChoiceFirstThenTheDesktopsThenDebians) {
  Env::values = {{"TERMINAL", "foot"}};
  std::vector<std::string> order = TerminalCandidates(Env::Get);
  // Stops the test here on a short list, since begin() + 3 below would run past its end.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"foot", "xdg-terminal-exec", "x-terminal-emulator"}));
  EXPECT_NE(std::find(order.begin(), order.end(), "xterm"), order.end());
  Env::values = {{"TERMINAL", ""}};
  EXPECT_EQ(TerminalCandidates(Env::Get)[0], "xdg-terminal-exec");
}

TEST(DesktopTest, EachEmulatorGetsTheCommandAsSeparateWordsAndTheSize) {
  // The blank and the shell characters must come through unchanged, each argument still one word.
  const std::vector<std::string> command = {"/opt/My Apps/kelvane", "/F", "$(rm -rf ~)"};
  struct {
    const char* kind;
    std::vector<std::string> before;  // the words between the emulator and the command
  } cases[] = {
      {"xterm", {"-geometry", "80x25", "-e"}},
      {"lxterm", {"-geometry", "80x25", "-e"}},  // Debian's x-terminal-emulator as installed with xterm
      {"gnome-terminal", {"--geometry=80x25", "--"}},
      {"xfce4-terminal", {"--geometry=80x25", "-x"}},
      {"konsole", {"-e"}},
      {"foot", {"--window-size-chars=80x25"}},
      {"kitty",
       {"-o", "remember_window_size=no", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c"}},
      {"xdg-terminal-exec", {}},
      {"gnome-terminal.wrapper", {"-e"}},  // unknown: the -e every x-terminal-emulator takes
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = {"/usr/bin/emulator"};
    expected.insert(expected.end(), c.before.begin(), c.before.end());
    expected.insert(expected.end(), command.begin(), command.end());
    EXPECT_EQ(TerminalCommand("/usr/bin/emulator", c.kind, command), expected) << c.kind;
  }
}

TEST_F(UnixHostTest, FindProgramTakesTheFirstExecutableAlongPath) {
  MakeDir("a");
  MakeDir("b");
  Write("a/term", "", 0644);  // not executable
  Write("b/term", "", 0755);
  // A directory can pass the execute check, so only the regular-file check turns this one down.
  MakeDir("a/dir");
  // The empty entry between the colons is skipped, not taken as the current directory.
  const std::string path = Host("a") + "::" + Host("b");
  EXPECT_EQ(FindProgram("term", path.c_str()), Host("b/term"));
  EXPECT_EQ(FindProgram("dir", path.c_str()), "");
  EXPECT_EQ(FindProgram("missing", path.c_str()), "");
  // A name with a slash never consults the path, so null does no harm.
  EXPECT_EQ(FindProgram(Host("b/term"), nullptr), Host("b/term"));
  EXPECT_EQ(FindProgram(Host("a/term"), nullptr), "");
  EXPECT_EQ(FindProgram("term", nullptr), "");
  EXPECT_EQ(FindProgram("", path.c_str()), "");
}

// The word from the window, between two processes: the opener waits for the
// run in the window, which goes on only when the opener accepts it.
namespace window {

enum class Emulator {
  kReports,          // the run in its window reports at once
  kFails,            // ends with a failure: no display, a command it refuses
  kEndsAtOnce,       // ends with success and shows nothing
  kStays,            // runs on and never reports
  kHandsOffTooLate,  // ends with success; the window comes after the limit
};

// Started as StartDetached starts an emulator: a session of its own.
// `late` is read by the late window before it reports; its verdict goes to
// `verdict` ('y' accepted, 'n' refused).
int Start(Emulator kind, const std::string& path, int late, int verdict) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  switch (kind) {
    case Emulator::kReports:
      _exit(ReportToOpener(path, 20000) ? 0 : 1);
    case Emulator::kFails:
      _exit(1);
    case Emulator::kEndsAtOnce:
      _exit(0);
    case Emulator::kStays:
      for (;;) pause();
    case Emulator::kHandsOffTooLate:
      if (fork() == 0) {
        setsid();  // out of the emulator's process group, as a server is
        char go;
        while (read(late, &go, 1) < 0 && errno == EINTR) {
        }
        char answer = ReportToOpener(path, 20000) ? 'y' : 'n';
        (void)!write(verdict, &answer, 1);
        _exit(0);
      }
      _exit(0);
  }
  _exit(2);
}

}  // namespace window

TEST(DesktopTest, TheOpenerWaitsForTheWindowAndGivesUpOnAnEmulatorThatShowsNone) {
  using window::Emulator;
  struct {
    Emulator emulator;
    int limit_ms;
    bool shown;
  } cases[] = {
      {Emulator::kReports, 60000, true},
      // Noticed at its end, long before the limit.
      {Emulator::kFails, 60000, false},
      // These wait out the limit: a window may still come from elsewhere.
      {Emulator::kEndsAtOnce, 300, false},
      {Emulator::kStays, 300, false},
      {Emulator::kHandsOffTooLate, 300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.emulator));
    int late[2], verdict[2];
    ASSERT_EQ(pipe(late), 0);
    ASSERT_EQ(pipe(verdict), 0);
    WindowReport report;
    ASSERT_TRUE(report.Listen());
    const std::string path = report.path();
    ASSERT_EQ(path[0], '/');
    auto started = std::chrono::steady_clock::now();
    int pid = window::Start(c.emulator, path, late[0], verdict[1]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(report.Wait(pid, c.limit_ms), c.shown);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    if (c.shown) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the window's run was not accepted";
    } else {
      // Given up: the emulator is gone (ended, where it stayed), and its
      // folder with it.
      EXPECT_EQ(kill(pid, 0), -1);
      EXPECT_EQ(access(path.c_str(), F_OK), -1);
    }
    if (c.emulator == Emulator::kHandsOffTooLate) {
      ASSERT_EQ(write(late[1], "g", 1), 1);
      char answer = 0;
      ASSERT_EQ(read(verdict[0], &answer, 1), 1);
      EXPECT_EQ(answer, 'n') << "a window that came too late was accepted";
    }
    for (int fd : {late[0], late[1], verdict[0], verdict[1]}) close(fd);
  }
}

TEST(DesktopTest, AReportWithNobodyToHearItIsRefused) {
  EXPECT_FALSE(ReportToOpener("/nonexistent/kelvane-window", 1000));
  EXPECT_FALSE(ReportToOpener(std::string(200, '/'), 1000));  // too long a path for a socket
  WindowReport report;
  ASSERT_TRUE(report.Listen());
  const std::string path = report.path();
  report.Stop();
  EXPECT_FALSE(ReportToOpener(path, 1000));
}

}  // namespace
}  // namespace kelvane
