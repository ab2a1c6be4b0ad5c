#include "platform/unix/unix_desktop.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <iterator>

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

// What the notification says where no emulator can be found.
constexpr char kNoEmulator[] =
    "A backup is due, but no terminal emulator was found to show the reminder in. "
    "Set TERMINAL to yours, or run kelvane in a terminal.";

// Runs `argv` with its output dropped and waits for it at most `limit_ms`
// (then ends it): true when it ended with status 0.
bool RunBriefly(const std::vector<std::string>& argv, int limit_ms) {
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execv(words[0], words.data());
    _exit(127);
  }
  int status = 0;
  for (int waited = 0;; waited += 20) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0 && errno != EINTR) return false;
    if (waited >= limit_ms) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    struct timespec pause = {0, 20 * 1000000L};
    nanosleep(&pause, nullptr);
  }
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

void OpenInTerminalWindow(const std::string& program, const std::vector<std::string>& args) {
  const char* path = getenv("PATH");
  std::vector<std::string> command = {program};
  command.insert(command.end(), args.begin(), args.end());
  setenv(kOpenedMarker, "1", 1);
  for (const std::string& name : TerminalCandidates(ProcessEnv)) {
    std::string found = FindProgram(name, path);
    if (found.empty()) continue;
    std::vector<std::string> words = TerminalCommand(found, RealName(found), command);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(found.c_str(), argv.data());
    // Not a program after all: the next one.
  }
  unsetenv(kOpenedMarker);
  Notify(path);
}

}  // namespace kelvane
