#include "platform/unix/unix_desktop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <set>
#include <iterator>

#include "platform/unix/unix_console.h"
#include "platform/unix/unix_names.h"

namespace kelvane {

namespace {

bool Set(EnvLookup env, const char* name) {
  const char* value = env(name);
  return value != nullptr && value[0] != '\0';
}

// How an emulator is given a command and a size. Plain text, so that the
// table costs nothing at start-up: every run starts, few open a window.
struct EmulatorKind {
  const char* name;
  const char* size[6];         // the words that ask for 80 x 25, up to a null
  const char* before_command;  // the word before the command ("": none)
};

// By file name; an emulator not named here gets the -e of Debian's
// x-terminal-emulator, the common form, and its own size.
constexpr EmulatorKind kKinds[] = {
    {"xterm", {"-geometry", "80x25"}, "-e"},
    {"uxterm", {"-geometry", "80x25"}, "-e"},
    {"lxterm", {"-geometry", "80x25"}, "-e"},
    {"koi8rxterm", {"-geometry", "80x25"}, "-e"},
    {"urxvt", {"-geometry", "80x25"}, "-e"},
    {"rxvt", {"-geometry", "80x25"}, "-e"},
    {"rxvt-unicode", {"-geometry", "80x25"}, "-e"},
    {"st", {"-g", "80x25"}, "-e"},
    {"gnome-terminal", {"--geometry=80x25"}, "--"},
    {"mate-terminal", {"--geometry=80x25"}, "-x"},
    {"xfce4-terminal", {"--geometry=80x25"}, "-x"},
    {"terminator", {}, "-x"},
    {"konsole", {}, "-e"},
    {"foot", {"--window-size-chars=80x25"}, ""},
    {"alacritty", {"-o", "window.dimensions.columns=80", "-o", "window.dimensions.lines=25"}, "-e"},
    {"kitty",
     {"-o", "remember_window_size=no", "-o", "initial_window_width=80c", "-o", "initial_window_height=25c"},
     ""},
    {"xdg-terminal-exec", {}, ""},
};

// What the notification says where no emulator showed the reminder.
constexpr char kNoEmulator[] =
    "A backup is due, but no terminal window could be opened to show the reminder in. "
    "Set TERMINAL to your terminal emulator, or run kelvane in a terminal.";

// How long an emulator has to show its window and the run in it to report,
// and how long that run waits for the opener's answer (given at once).
constexpr int kShowLimitMs = 5000;
constexpr int kAnswerLimitMs = 5000;

// The words of the report and of its answer.
constexpr char kHere = 'r';
constexpr char kAccepted = 'a';

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits at most `limit_ms` for child `pid` to end: true with its *status
// when it did (or is no child of ours to wait for: status 0).
bool WaitForEnd(pid_t pid, int limit_ms, int* status) {
  for (int waited = 0;; waited += 20) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      *status = 0;
      return true;
    }
    if (waited >= limit_ms) return false;
    struct timespec pause = {0, 20 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// Ends child `pid` and what it started in its process group: a moment to
// go of its own accord, then for good.
void EndChild(pid_t pid, int signal_first) {
  auto signal_all = [pid](int sig) {
    if (kill(-pid, sig) != 0) kill(pid, sig);
  };
  int status = 0;
  if (signal_first != SIGKILL) {
    signal_all(signal_first);
    if (WaitForEnd(pid, 1000, &status)) return;
  }
  signal_all(SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Runs `argv` with its output dropped and waits for it at most `limit_ms`
// (then ends it): true when it ended with status 0.
bool RunBriefly(const std::vector<std::string>& argv, int limit_ms) {
  pid_t pid = StartDetached(argv);
  if (pid < 0) return false;
  int status = 0;
  if (!WaitForEnd(pid, limit_ms, &status)) {
    EndChild(pid, SIGKILL);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Fills `address` for the socket at `path`; false when the path is too long.
bool SocketAddress(const std::string& path, struct sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  path.copy(address->sun_path, path.size());
  return true;
}

// One byte from `fd` within `limit_ms`: the byte, or -1.
int ReadByte(int fd, int limit_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, MillisecondsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    unsigned char c;
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? c : -1;
  }
}

bool SendByte(int fd, char c) {
  for (;;) {
    ssize_t n = send(fd, &c, 1, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

// Where the folder of the report goes: the user's runtime folder, where
// there is one with room for a socket's path, else /tmp.
std::string ReportBase() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && std::string_view(runtime).size() < 64) return runtime;
  return "/tmp";
}

// A GVariant text literal of `s`, as gdbus parses its arguments.
std::string VariantString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// A desktop notification through the freedesktop notification service, by
// whichever of its two common clients is there; neither may hold the run up
// for long.
void Notify(const char* path) {
  constexpr int kLimitMs = 3000;
  if (std::string send = FindProgram("notify-send", path); !send.empty()) {
    if (RunBriefly({send, "--app-name=Kelvane", "Kelvane", kNoEmulator}, kLimitMs)) return;
  }
  if (std::string gdbus = FindProgram("gdbus", path); !gdbus.empty()) {
    RunBriefly({gdbus, "call", "--session", "--timeout", "3", "--dest", "org.freedesktop.Notifications",
                "--object-path", "/org/freedesktop/Notifications", "--method",
                "org.freedesktop.Notifications.Notify", VariantString("Kelvane"), "0", VariantString(""),
                VariantString("Kelvane"), VariantString(kNoEmulator), "[]", "{}", "0"},
               kLimitMs);
  }
}

// The file name at the end of `path` once every link is resolved.
std::string RealName(const std::string& path) {
  char real[PATH_MAX];
  std::string resolved = realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
  return resolved.substr(resolved.find_last_of('/') + 1);
}

const char* ProcessEnv(const char* name) { return getenv(name); }

}  // namespace

bool ShouldOpenTerminalWindow(EnvLookup env) {
  return (Set(env, "WAYLAND_DISPLAY") || Set(env, "DISPLAY")) && !Set(env, kOpenedMarker);
}

std::vector<std::string> TerminalCandidates(EnvLookup env) {
  std::vector<std::string> names;
  if (Set(env, "TERMINAL")) names.emplace_back(env("TERMINAL"));
  for (const char* name : {"xdg-terminal-exec", "x-terminal-emulator", "gnome-terminal", "konsole",
                           "xfce4-terminal", "mate-terminal", "foot", "alacritty", "kitty", "xterm", "urxvt"})
    names.emplace_back(name);
  return names;
}

std::vector<std::string> TerminalCommand(const std::string& path, std::string_view kind,
                                         const std::vector<std::string>& command) {
  const EmulatorKind* found = nullptr;
  for (const EmulatorKind& k : kKinds) {
    if (kind == k.name) found = &k;
  }
  std::vector<std::string> words = {path};
  if (found != nullptr)
    for (const char* const* w = found->size; w < std::end(found->size) && *w != nullptr; ++w)
      words.emplace_back(*w);
  const char* before = found != nullptr ? found->before_command : "-e";
  if (before[0] != '\0') words.emplace_back(before);
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

std::string FindProgram(const std::string& name, const char* path) {
  auto runnable = [](const std::string& file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    size_t end = rest.find(':');
    std::string_view dir = rest.substr(0, end);
    if (!dir.empty()) {
      std::string file = JoinHost(dir, name);
      if (runnable(file)) return file;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "";
}

int StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid < 0 ? -1 : pid;
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO) close(null);
  }
  execv(words[0], words.data());
  _exit(127);
}

WindowReport::~WindowReport() { Stop(); }

bool WindowReport::Listen() {
  Stop();
  std::string folder = ReportBase() + "/kelvane-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return false;
  folder_ = folder;
  path_ = folder + "/window";
  struct sockaddr_un address;
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0 || !SocketAddress(path_, &address) ||
      bind(fd_, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0) {
    Stop();
    return false;
  }
  return true;
}

void WindowReport::Stop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!path_.empty()) unlink(path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
  path_.clear();
  folder_.clear();
}

// A report waiting to be accepted: true once it is, and answered.
bool WindowReport::TakeReport(int limit_ms) {
  int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  bool taken = ReadByte(c, limit_ms) == kHere && SendByte(c, kAccepted);
  close(c);
  return taken;
}

bool WindowReport::Wait(int pid, int limit_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  bool ended = false;
  while (fd_ >= 0) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    // The emulator is looked at between short waits: it does not tell.
    struct pollfd p = {fd_, POLLIN, 0};
    int r = poll(&p, 1, ended ? left : std::min(left, 50));
    if (r > 0 && (p.revents & POLLIN) != 0) {
      if (TakeReport(std::max(MillisecondsLeft(deadline), 100))) return true;
      continue;
    }
    if (ended) continue;
    int status = 0;
    if (WaitForEnd(pid, 0, &status)) {
      ended = true;
      // A failure, or a signal: it shows nothing. Success: a window may
      // still come from the server it handed the command to.
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) break;
    }
  }
  Stop();
  if (!ended) EndChild(pid, SIGTERM);
  return false;
}

bool ReportToOpener(const std::string& path, int limit_ms) {
  struct sockaddr_un address;
  if (!SocketAddress(path, &address)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int r;
  while ((r = connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address)) != 0 && errno == EINTR) {
  }
  bool accepted = r == 0 && SendByte(fd, kHere) && ReadByte(fd, limit_ms) == kAccepted;
  close(fd);
  return accepted;
}

bool OpenInTerminalWindow(const std::string& program, const std::vector<std::string>& args) {
  const char* path = getenv("PATH");
  std::vector<std::string> command = {program};
  command.insert(command.end(), args.begin(), args.end());
  // Children are waited for here, even where the session ignored them.
  signal(SIGCHLD, SIG_DFL);
  std::set<std::string> tried;  // one program under two names is tried once
  for (const std::string& name : TerminalCandidates(ProcessEnv)) {
    std::string found = FindProgram(name, path);
    if (found.empty()) continue;
    char real[PATH_MAX];
    if (!tried.insert(realpath(found.c_str(), real) != nullptr ? std::string(real) : found).second) continue;
    WindowReport report;
    if (!report.Listen()) break;  // no window could be heard from
    setenv(kOpenedMarker, report.path().c_str(), 1);
    int pid = StartDetached(TerminalCommand(found, RealName(found), command));
    unsetenv(kOpenedMarker);
    if (pid > 0 && report.Wait(pid, kShowLimitMs)) return true;
  }
  Notify(path);
  return false;
}

WindowRun ReportFromWindow() {
  const char* value = getenv(kOpenedMarker);
  if (value == nullptr || value[0] != '/') return WindowRun::kOrdinary;
  const std::string path = value;
  setenv(kOpenedMarker, "1", 1);
  // Without a terminal this is no window to show the reminder in: silence
  // sends the opener on to the next emulator.
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return WindowRun::kOrdinary;
  close(tty);
  return ReportToOpener(path, kAnswerLimitMs) ? WindowRun::kOpenedFor : WindowRun::kGivenUp;
}

void HoldWindowUntilKey(bool at_line_start) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct termios found;
  if (tcgetattr(fd, &found) != 0) {
    close(fd);
    return;
  }
  // Every key a byte, Ctrl-C too (it is ignored as a signal by now).
  struct termios one_key = found;
  one_key.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  one_key.c_cc[VMIN] = 1;
  one_key.c_cc[VTIME] = 0;
  auto set = [fd](const struct termios& modes, int when) {
    while (tcsetattr(fd, when, &modes) != 0 && errno == EINTR) {
    }
  };
  set(one_key, TCSAFLUSH);  // drops the keys typed before the line shows
  WriteAll(fd, std::string(at_line_start ? "" : "\n") + "  Press any key to close this window.");
  char key;
  while (read(fd, &key, 1) < 0 && errno == EINTR) {
  }
  set(found, TCSANOW);
  WriteAll(fd, "\n");
  close(fd);
}

}  // namespace kelvane
