#include "platform/unix/unix_host.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/codepage/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"
#include "platform/unix/unix_console.h"
#include "platform/unix/unix_desktop.h"
#include "platform/unix/unix_errors.h"
#include "platform/unix/unix_files.h"
#include "platform/unix/unix_home.h"
#include "platform/unix/unix_lookup.h"
#include "platform/unix/unix_names.h"
#include "platform/unix/unix_spawn.h"
#include "platform/unix/unix_terminal.h"
#include "platform/unix/unix_terminfo.h"
#include "platform/unix/unix_zone.h"

namespace kelvane {

namespace {

// A backslash inside a host name would split it in two in DOS form, which
// then names another file: such a name has none.
bool HasDosForm(std::string_view host_path) { return host_path.find('\\') == std::string_view::npos; }

}  // namespace

// A value holding a "/" is a host path, absolute or relative to the current
// directory.
std::string UnixProcess::Comspec() {
  const char* value = getenv("COMSPEC");
  if (value == nullptr || *value == '\0') return "C:\\bin\\sh";
  const std::string_view v = value;
  if (v.find('/') == std::string_view::npos) return names_.Dos(v);
  return HasDosForm(v) ? names_.Dos(HostToDos(v)) : "";
}

// Found through its DOS form in every form, so that a host path fails as
// its DOS name does (a missing directory is "path not found").
std::string UnixProcess::HostShell(int* error) {
  const char* value = getenv("COMSPEC");
  if (value == nullptr || *value == '\0') return "/bin/sh";
  Lookup l = names_.Find(Comspec(), true);
  *error = l.error;
  return l.error == 0 ? l.path() : "";
}

void UnixClock::LocalTime(time_t t, struct tm* out) {
  if (zone_state_ == Zone::kUnread) {
    // The state is settled before the zone file is tried, so a missing or unreadable file is not
    // read again on each call. The own zone is used only when TZ is unset and the file parses;
    // otherwise the C library converts.
    zone_state_ = Zone::kLibrary;
    std::string data;
    if (getenv("TZ") == nullptr && ReadZoneFile("/etc/localtime", &data) && zone_.Parse(data))
      zone_state_ = Zone::kOwn;
  }
  if (zone_state_ == Zone::kOwn) {
    zone_.LocalTime(static_cast<int64_t>(t), out);
  } else {
    localtime_r(&t, out);
  }
}

// --- UnixHost -------------------------------------------------------------------

UnixHost::UnixHost(int argc, char** argv) : process(argc, argv, names, files, console, screen) {
  screen.set_process(&process);
  OccupyClosedStreams();
  process.window_run = ReportFromWindow();
}

// --- UnixProcess ----------------------------------------------------------------

std::string UnixProcess::CommandTail() {
  std::string tail;
  for (int i = 1; i < argc_; ++i) {
    for (const std::string& word : SplitBlanks(argv_[i])) {
      if (!tail.empty()) tail += ' ';
      // A word without a slash, or a switch, is only converted. Other words are host paths and go
      // through HandOut, which first records their exact spelling.
      if (word.find('/') == std::string::npos || IsSwitchWord(word)) {
        tail += names_.Dos(word);
        continue;
      }
      tail += HandOut(word);
    }
  }
  return tail;
}

std::string UnixProcess::GetEnv(std::string_view name) {
  std::string key(name);
  if (key == "COMSPEC") return Comspec();
  const char* value = getenv(key.c_str());
  if (value == nullptr) return "";
  if (key != "PATH") return value;
  std::string dos;
  std::string_view rest = value;
  bool first = true;
  while (true) {
    size_t end = rest.find(':');
    std::string_view entry = rest.substr(0, end);
    // An entry holding a backslash would name another folder in DOS form:
    // it is passed over, never split.
    if (entry.find('\\') == std::string_view::npos) {
      if (!first) dos += ';';
      first = false;
      dos += entry.empty() ? "." : names_.Dos(HostToDos(entry));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return dos;
}

std::string UnixProcess::CurrentDirectory() { return names_.CurrentDos(); }

std::string UnixProcess::ProgramPath() {
  if (program_known_) return program_dos_;
  program_known_ = true;
  std::string host;
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  const bool from_kernel = n > 0 && static_cast<size_t>(n) < sizeof buffer;
  if (from_kernel) {
    host.assign(buffer, static_cast<size_t>(n));
  } else if (argc_ > 0 && argv_[0] != nullptr) {
    std::string arg0 = argv_[0];
    const std::string& cwd = names_.CurrentHost();
    // Nothing is relative to a current directory that is gone.
    const bool no_cwd = cwd.empty();
    if (arg0.find('/') != std::string::npos) {
      if (arg0[0] == '/' || !no_cwd) host = NormalizeHost(arg0[0] == '/' ? arg0 : JoinHost(cwd, arg0));
    } else if (const char* path = getenv("PATH")) {
      std::string_view rest = path;
      while (host.empty()) {
        size_t end = rest.find(':');
        std::string dir(rest.substr(0, end));
        const bool relative = dir.empty() || dir[0] != '/';
        std::string candidate = NormalizeHost(relative ? JoinHost(JoinHost(cwd, dir), arg0) : JoinHost(dir, arg0));
        struct stat st;
        if (!(relative && no_cwd) && stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
          host = candidate;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
    }
  }
  if (host.empty()) return program_dos_;
  program_host_ = host;
  // The kernel's name of the program is its real path.
  std::string why;
  host = PresentedProgramPath(
      host, SystemProgramFolders(), [](std::string* why) { return UserConfigFolder(why); }, &files_.own_folder,
      &why, from_kernel && SystemProgramFoldersAreReal());
  if (host.empty()) {
    folder_.kind = OwnFolder::Kind::kNone;
    folder_.why = names_.Dos(why);
    return program_dos_;
  }
  if (!files_.own_folder.empty()) {
    folder_.kind = OwnFolder::Kind::kUsers;
    folder_.host_name = files_.own_folder;
  }
  names_.RememberDirectory(HostDirOf(host), from_kernel && files_.own_folder.empty());
  program_dos_ = names_.Dos(HostToDos(host));
  return program_dos_;
}

OwnFolder UnixProcess::ProgramFolder() {
  ProgramPath();
  return folder_;
}

bool UnixProcess::ContinueInTerminalWindow() {
  ProgramPath();
  if (program_host_.empty() ||
      !ShouldOpenTerminalWindow([](const char* name) -> const char* { return getenv(name); }))
    return false;
  std::vector<std::string> args(argv_ + std::min(argc_, 1), argv_ + argc_);
  return OpenInTerminalWindow(program_host_, args);
}

std::vector<std::string> UnixProcess::Arguments() {
  std::vector<std::string> args;
  for (int i = 0; i < argc_; ++i) args.emplace_back(argv_[i]);
  return args;
}

std::string UnixProcess::DosName(std::string_view host_path) {
  if (!HasDosForm(host_path)) return "";
  return HandOut(host_path);
}

// The program upper-cases the DOS name; it still means the parts given here.
std::string UnixProcess::HandOut(std::string_view host_path) {
  names_.RememberTyped(host_path);
  return names_.Dos(HostToDos(host_path));
}
std::string UnixProcess::DosText(std::string_view host_text) { return names_.Dos(host_text); }

// A word holding '/' is a host path, as on the command line; "~/" is the
// home folder, as a shell writes it. Any other word is a DOS name already.
// The reminder's own current directory may be any: a relative path is made
// absolute here, where the person who typed it stands.
std::string UnixProcess::ProgramName(std::string_view word, std::string* why) {
  const std::string typed(word);
  if (names_.NamesAreUtf8() && !ValidUtf8(typed)) {
    *why =
        "the backup program's name holds bytes that are not UTF-8, as names are in this locale (a name "
        "written in another encoding, such as Latin-1); rename the file or its folder in UTF-8, or give a "
        "link to it whose path is";
    return "";
  }
  std::string host = typed;
  if (typed.empty()) return "";
  if (typed == "~" || typed.rfind("~/", 0) == 0) {
    std::string problem;
    const std::string home = HomeFolder(&problem);
    if (home.empty()) {
      *why = names_.Dos(typed + " names the home folder, but " + problem + "; give the program's whole path");
      return "";
    }
    host = typed.size() > 2 ? JoinHost(home, typed.substr(2)) : home;
  } else if (typed[0] == '~' && typed.find('/') != std::string::npos) {
    *why = names_.Dos(typed + ": only ~/ is taken for a home folder; give the program's whole path");
    return "";
  }
  if (host.find('/') == std::string::npos) return names_.Dos(host);
  if (host[0] != '/') {
    if (names_.CurrentHost().empty()) {
      *why = names_.Dos(typed +
                        " is relative to the current directory, which no longer exists; give the program's whole "
                        "path");
      return "";
    }
    host = JoinHost(names_.CurrentHost(), host);
  }
  host = NormalizeHost(host);
  if (host.find('\\') != std::string::npos) {
    *why = names_.Dos(host +
                      " holds a backslash, which Kelvane's DOS names take for a separator; rename it, or "
                      "give a link to it whose path holds none");
    return "";
  }
  return names_.Dos(HostToDos(host));
}

DosDate UnixClock::GetDate() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  LocalTime(ts.tv_sec, &tm);
  return DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
                 static_cast<uint16_t>(tm.tm_mday), static_cast<uint16_t>(tm.tm_wday)};
}

DosTime UnixClock::GetTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  LocalTime(ts.tv_sec, &tm);
  // Nanoseconds become hundredths of a second: 987654321 gives 98.
  return DosTime{static_cast<uint16_t>(tm.tm_hour), static_cast<uint16_t>(tm.tm_min),
                 static_cast<uint16_t>(tm.tm_sec), static_cast<uint16_t>(ts.tv_nsec / 10000000)};
}

int64_t UnixClock::UnixTime(const DosDate& date, const DosTime& time) {
  struct tm tm {};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  tm.tm_isdst = -1;  // the zone's own rule says whether summer time applies
  return static_cast<int64_t>(mktime(&tm));
}

// Flushes the console first, so that text already written appears before the child's. The path
// then leads to one of three runs: a batch file named in the interpreter's parameters, the
// interpreter itself, or a program or batch file named directly. Each fills `program` and `args`
// for the one spawn at the end.
int UnixProcess::Exec(std::string_view path, std::string_view params, EndEvent* end, ChildExit* exit) {
  console_.Flush();

  // What to run: the host program and its arguments.
  std::string program;
  std::vector<std::string> args = SplitBlanks(params);
  // The words as the host writes them (a name beyond ASCII in UTF-8); one
  // that could be two names handed out stays as it is.
  auto host_words = [&](std::vector<std::string>* words) {
    for (std::string& word : *words) {
      std::string host;
      if (names_.Host(word, &host)) word = std::move(host);
    }
  };
  auto run_file = [&](const Lookup& l, std::vector<std::string> words) -> int {
    if (l.error != 0) return l.error;
    host_words(&words);
    if (EndsWithIgnoreCase(l.name, ".BAT")) {  // a batch file is a shell script
      int error = 0;
      program = HostShell(&error);
      if (program.empty()) return error;
      // The script becomes the shell's first argument: X.BAT with the words "a b" runs the shell
      // with the path of X.BAT, then a, then b.
      words.insert(words.begin(), l.path());
    } else {
      program = l.path();
    }
    args = std::move(words);
    return 0;
  };

  DosPath named, interpreter;
  bool is_interpreter = names_.ToDos(path, &named) && names_.ToDos(Comspec(), &interpreter) &&
                        EqualsIgnoreCase(named.ToString(), interpreter.ToString());
  int error = 0;
  std::optional<Lookup> script;
  std::optional<BatchRun> batch;
  if (is_interpreter) {
    batch = SplitBatchRun(params, [&](std::string_view name) {
      Lookup l = names_.Find(name, true);
      if (l.error != 0 || l.type == DT_DIR) return false;
      // Keeps the lookup that proved the name to be a file, so that it need not be repeated below.
      script = l;
      return true;
    });
  }
  if (batch) {
    if (batch->name.empty()) return 0;  // nothing to run
    // No name was accepted by the callback; looking it up again gives run_file either the entry or
    // the error to return.
    if (!script) script = names_.Find(batch->name, true);
    std::vector<std::string> words = SplitBlanks(batch->words);
    error = run_file(*script, std::move(words));
  } else if (is_interpreter) {
    program = HostShell(&error);
    host_words(&args);
  } else {
    error = run_file(names_.Find(path, true), std::move(args));
  }
  if (error != 0) return error;

  int spawn_error = SpawnAndWait(std::move(program), std::move(args), screen_.terminal(), end, exit);
  names_.ForgetDirectories();  // the child may have changed any directory
  return spawn_error == 0 ? 0 : ExecErrorOf(spawn_error);
}

// The same choice the terminal draws with, so that the colour scheme and the
// rendering agree.
int UnixScreen::VideoMode() {
  // Negative means not yet decided; the choice is made once and kept.
  if (video_mode_ < 0) video_mode_ = TerminalColorMode() == ColorMode::kMono ? 7 : 3;
  return video_mode_;
}

FullScreen UnixScreen::OpenScreen() {
  // A window whose opener gave it up: the reminder is another window's, or
  // the user has been told that none could show it.
  if (process_ != nullptr && process_->window_run == WindowRun::kGivenUp) return FullScreen::kInWindow;
  if (DeviceScreen::OpenScreen() == FullScreen::kHere) {
    // Text that went elsewhere (standard output redirected) was never on
    // the user's screen.
    if (isatty(STDOUT_FILENO) == 1) terminal()->SetUserText(console_.on_terminal);
    return FullScreen::kHere;
  }
  if (process_ != nullptr && process_->ContinueInTerminalWindow()) return FullScreen::kInWindow;
  return FullScreen::kNowhere;
}

void UnixScreen::CloseScreen() {
  const bool was_open = screen_is_open();
  DeviceScreen::CloseScreen();
  if (!was_open) return;
  shown_ = true;
  sent_at_close_ = console_.sent;
}

std::unique_ptr<ScreenDevice> UnixScreen::MakeScreenDevice() { return std::make_unique<UnixTerminal>(); }

// The cast holds because MakeScreenDevice above makes a UnixTerminal.
UnixTerminal* UnixScreen::terminal() const { return static_cast<UnixTerminal*>(device()); }

void UnixScreen::FlushConsoleText() { console_.Flush(); }

void UnixScreen::BellWithoutScreen() { console_.Write("\a", false); }

void UnixScreen::WaitWithoutScreen(uint16_t milliseconds) {
  // 1500 milliseconds become 1 second and 500000000 nanoseconds, as the nanosecond field must stay
  // below one second. An interrupted nanosleep writes the time left back into `wait`, so the loop
  // sleeps only the remainder.
  struct timespec wait = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void UnixProcess::Terminate(int code) {
  screen_.CloseScreen();
  files_.DiscardAll();
  console_.Flush();
  if (int error = console_.out_fault.Untold(); error != kNoError) {
    // The text did not reach standard output: the run-time error, whatever
    // the program meant to end with.
    console_.WriteError(RuntimeErrorText(error) + "\n");
    code = error;
  }
  if (window_run == WindowRun::kOpenedFor && screen_.LeftTextToRead()) HoldWindowUntilKey(console_.line_ended);
  _exit(code & 0xFF);
}

}  // namespace kelvane
