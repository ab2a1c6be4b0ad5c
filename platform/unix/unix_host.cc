#include "platform/unix/unix_host.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"
#include "platform/terminal/cp437.h"
#include "platform/unix/unix_console.h"
#include "platform/unix/unix_errors.h"
#include "platform/unix/unix_files.h"
#include "platform/unix/unix_lookup.h"
#include "platform/unix/unix_names.h"
#include "platform/unix/unix_spawn.h"
#include "platform/unix/unix_terminal.h"
#include "platform/unix/unix_terminfo.h"
#include "platform/unix/unix_zone.h"

namespace kelvane {

// The host's parts: the name lookup with its caches, the open files, the
// console; what is left (program path, screen settings) is its own.
struct UnixHost::Impl {
  int argc;
  char** argv;

  bool program_known = false;
  std::string program_dos;

  UnixNameLookup names;
  UnixFiles files{names};
  UnixConsole console;

  bool blink = true;
  bool blink_set = false;
  int video_mode = -1;  // asked once: the answer may mean reading terminfo

  // The local zone, read once; left to the C library when TZ is set or the
  // file is one the reader does not take.
  enum class Zone { kUnread, kOwn, kLibrary } zone_state = Zone::kUnread;
  TzifZone zone;
  void LocalTime(time_t t, struct tm* out);

  Impl(int c, char** v) : argc(c), argv(v) {}

  // The command interpreter in DOS form.
  std::string Comspec();
  // The host program of the command interpreter; "" with *error when the
  // host COMSPEC names nothing that can be found.
  std::string HostShell(int* error);
};

std::string UnixHost::Impl::Comspec() {
  const char* value = getenv("COMSPEC");
  if (value == nullptr || *value == '\0') return "C:\\bin\\sh";
  return value[0] == '/' ? HostToDos(value) : std::string(value);
}

std::string UnixHost::Impl::HostShell(int* error) {
  const char* value = getenv("COMSPEC");
  if (value == nullptr || *value == '\0') return "/bin/sh";
  if (value[0] == '/') return value;
  Lookup l = names.Find(value, true);
  *error = l.error;
  return l.error == 0 ? l.path() : "";
}

void UnixHost::Impl::LocalTime(time_t t, struct tm* out) {
  if (zone_state == Zone::kUnread) {
    zone_state = Zone::kLibrary;
    std::string data;
    if (getenv("TZ") == nullptr && ReadZoneFile("/etc/localtime", &data) && zone.Parse(data))
      zone_state = Zone::kOwn;
  }
  if (zone_state == Zone::kOwn) {
    zone.LocalTime(static_cast<int64_t>(t), out);
  } else {
    localtime_r(&t, out);
  }
}

// --- UnixHost -------------------------------------------------------------------

UnixHost::UnixHost(int argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
  OccupyClosedStreams();
}

UnixHost::~UnixHost() = default;

std::string UnixHost::CommandTail() {
  std::string tail;
  for (int i = 1; i < impl_->argc; ++i) {
    for (const std::string& word : SplitBlanks(impl_->argv[i])) {
      if (!tail.empty()) tail += ' ';
      tail += (word.find('/') != std::string::npos && !IsSwitchWord(word)) ? HostToDos(word) : word;
    }
  }
  return tail;
}

std::string UnixHost::GetEnv(std::string_view name) {
  std::string key(name);
  if (key == "COMSPEC") return impl_->Comspec();
  const char* value = getenv(key.c_str());
  if (value == nullptr) return "";
  if (key != "PATH") return value;
  std::string dos;
  std::string_view rest = value;
  while (true) {
    size_t end = rest.find(':');
    std::string_view entry = rest.substr(0, end);
    dos += entry.empty() ? "." : HostToDos(entry);
    if (end == std::string_view::npos) break;
    dos += ';';
    rest.remove_prefix(end + 1);
  }
  return dos;
}

std::string UnixHost::CurrentDirectory() {
  impl_->names.KnowCwd();
  return impl_->names.cwd_dos;
}

std::string UnixHost::ProgramPath() {
  Impl& m = *impl_;
  if (m.program_known) return m.program_dos;
  m.program_known = true;
  std::string host;
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  const bool from_kernel = n > 0 && static_cast<size_t>(n) < sizeof buffer;
  if (from_kernel) {
    host.assign(buffer, static_cast<size_t>(n));
  } else if (m.argc > 0 && m.argv[0] != nullptr) {
    std::string arg0 = m.argv[0];
    m.names.KnowCwd();
    if (arg0.find('/') != std::string::npos) {
      host = NormalizeHost(arg0[0] == '/' ? arg0 : JoinHost(m.names.cwd_host, arg0));
    } else if (const char* path = getenv("PATH")) {
      std::string_view rest = path;
      while (host.empty()) {
        size_t end = rest.find(':');
        std::string dir(rest.substr(0, end));
        std::string candidate = NormalizeHost(
            dir.empty() || dir[0] != '/' ? JoinHost(JoinHost(m.names.cwd_host, dir), arg0) : JoinHost(dir, arg0));
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
          host = candidate;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
    }
  }
  if (host.empty()) return m.program_dos;
  m.names.Seed(HostDirOf(host), from_kernel);
  m.program_dos = HostToDos(host);
  return m.program_dos;
}

std::vector<std::string> UnixHost::Arguments() {
  std::vector<std::string> args;
  for (int i = 0; i < impl_->argc; ++i) args.emplace_back(impl_->argv[i]);
  return args;
}

std::string UnixHost::DosName(std::string_view host_path) { return HostToDos(host_path); }

DosDate UnixHost::GetDate() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  impl_->LocalTime(ts.tv_sec, &tm);
  return DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
                 static_cast<uint16_t>(tm.tm_mday), static_cast<uint16_t>(tm.tm_wday)};
}

DosTime UnixHost::GetTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  impl_->LocalTime(ts.tv_sec, &tm);
  return DosTime{static_cast<uint16_t>(tm.tm_hour), static_cast<uint16_t>(tm.tm_min),
                 static_cast<uint16_t>(tm.tm_sec), static_cast<uint16_t>(ts.tv_nsec / 10000000)};
}

int64_t UnixHost::UnixTime(const DosDate& date, const DosTime& time) {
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

int UnixHost::FindFirst(std::string_view pattern) {
  UnixNameLookup& m = impl_->names;
  DosPath path;
  if (!m.ToDos(pattern, &path) || path.drive != 'C') return kPathNotFound;
  if (path.parts.empty() || !HasWildcards(path.parts.back())) {
    Lookup l = m.Find(pattern, true);
    if (l.error != 0) return l.error;
    if (l.name.empty() || l.name[0] == '.') return kFileNotFound;  // the root; a hidden file
    return m.IsRegular(l.dir, DirEntry{l.name, l.type}) ? 0 : kFileNotFound;
  }

  std::string dir;
  bool exact = false;
  if (m.ResolveDir(path, &dir, &exact) != 0) return kPathNotFound;
  const std::vector<DirEntry>* list = nullptr;
  if (int r = m.LoadListing(dir, &list); r != 0) return r == kPathNotFound ? kPathNotFound : kNoMoreFiles;
  const std::string& last = path.parts.back();
  for (const DirEntry& e : *list) {
    if (e.name[0] == '.') continue;
    if (WildcardMatch(last, e.name)) {
      if (m.IsRegular(dir, e)) return 0;
    } else if (e.name.find('.') == std::string::npos && WildcardMatch(last, e.name + ".EXE")) {
      if (m.IsProgram(dir, e)) return 0;
    }
  }
  return kNoMoreFiles;
}

int UnixHost::OpenFile(std::string_view name, OpenMode mode, int* handle) {
  return impl_->files.Open(name, mode, handle);
}
int UnixHost::ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) {
  return impl_->files.Read(handle, buffer, n, got);
}
uint64_t UnixHost::Remaining(int handle) { return impl_->files.Remaining(handle); }
int UnixHost::WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) {
  return impl_->files.Write(handle, data, n, written);
}
int UnixHost::CloseFile(int handle) { return impl_->files.Close(handle); }
std::string UnixHost::FileIdentity(int handle) { return impl_->files.Identity(handle); }

std::string UnixHost::HostPath(std::string_view dos_name) {
  // The file the look-up finds, or where it would put a new one.
  const Lookup found = impl_->names.Find(dos_name, false);
  std::string path;
  if (found.error == 0 || found.error == kFileNotFound) {
    path = found.path();
  } else {
    DosPath dos;
    if (!impl_->names.ToDos(dos_name, &dos) || dos.drive != 'C') return "";
    for (const std::string& part : dos.parts) (path += '/') += part;
    if (path.empty()) path.assign(1, '/');
  }
  auto resolved = [](const std::string& name) -> std::optional<std::string> {
    char* real = realpath(name.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string result = real;
    std::free(real);
    return result;
  };
  if (auto whole = resolved(path)) return *whole;
  const std::string dir = HostDirOf(path);
  if (auto parent = resolved(dir)) return JoinHost(*parent, path.substr(path.find_last_of('/') + 1));
  return NormalizeHost(path);
}

int UnixHost::Exec(std::string_view path, std::string_view params, EndEvent* end) {
  Impl& m = *impl_;
  m.console.Flush();

  // What to run: the host program and its arguments.
  std::string program;
  std::vector<std::string> args = SplitBlanks(params);
  auto run_file = [&](const Lookup& l, std::vector<std::string> words) -> int {
    if (l.error != 0) return l.error;
    if (EndsWithIgnoreCase(l.name, ".BAT")) {  // a batch file is a shell script
      int error = 0;
      program = m.HostShell(&error);
      if (program.empty()) return error;
      words.insert(words.begin(), l.path());
    } else {
      program = l.path();
    }
    args = std::move(words);
    return 0;
  };

  DosPath named, interpreter;
  bool is_interpreter = m.names.ToDos(path, &named) && m.names.ToDos(m.Comspec(), &interpreter) &&
                        EqualsIgnoreCase(named.ToString(), interpreter.ToString());
  int error = 0;
  if (is_interpreter && params.size() >= 3 && params[0] == '/' &&
      (params[1] == 'C' || params[1] == 'c') && params[2] == ' ') {
    std::string_view tail = params.substr(3);
    while (!tail.empty() && static_cast<uint8_t>(tail[0]) <= 32) tail.remove_prefix(1);
    // The batch file's name may hold blanks (a directory "My Backups"): the
    // first piece up to a blank that names a batch file is the script.
    std::optional<Lookup> script;
    for (size_t end = 1; end <= tail.size() && !script; ++end) {
      if (end < tail.size() && static_cast<uint8_t>(tail[end]) > 32) continue;
      std::string_view name = tail.substr(0, end);
      if (!EndsWithIgnoreCase(name, ".BAT") || name.find(' ') == std::string_view::npos) continue;
      Lookup l = m.names.Find(name, true);
      if (l.error == 0 && l.type != DT_DIR) {
        script = l;
        tail.remove_prefix(end);
      }
    }
    std::vector<std::string> words = SplitBlanks(tail);
    if (!script) {
      if (words.empty()) return 0;  // nothing to run
      script = m.names.Find(words[0], true);
      words.erase(words.begin());
    }
    error = run_file(*script, std::move(words));
  } else if (is_interpreter) {
    program = m.HostShell(&error);
  } else {
    error = run_file(m.names.Find(path, true), std::move(args));
  }
  if (error != 0) return error;

  int spawn_error = SpawnAndWait(std::move(program), std::move(args), terminal(), end);
  m.names.ForgetDirectories();  // the child may have changed any directory
  return spawn_error == 0 ? 0 : ExecErrorOf(spawn_error);
}

int UnixHost::WriteConsole(std::string_view text) { return impl_->console.Write(text); }
int UnixHost::WriteHostText(std::string_view text) { return impl_->console.WriteAsIs(text); }

int UnixHost::FlushConsole() { return impl_->console.FlushAndReport(); }

void UnixHost::WriteError(std::string_view text) {
  impl_->console.Flush();  // a failure here is reported at the end, after this line
  std::string line;
  AppendCp437AsUtf8(text, true, &line);
  WriteStream(STDERR_FILENO, line, impl_->console.MayBreak(STDERR_FILENO));
}

// Signals keep their own meaning here: nothing is held that a Ctrl-C must
// put back, so no end is reported.
LineEvent UnixHost::ReadLine() {
  LineEvent read;
  read.got = impl_->console.ReadLine(&read.line);
  return read;
}

bool UnixHost::InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// The same choice the terminal draws with, so that the colour scheme and the
// rendering agree.
int UnixHost::VideoMode() {
  if (impl_->video_mode < 0) impl_->video_mode = TerminalColorMode() == ColorMode::kMono ? 7 : 3;
  return impl_->video_mode;
}

std::unique_ptr<ScreenDevice> UnixHost::MakeScreenDevice() { return std::make_unique<UnixTerminal>(); }

UnixTerminal* UnixHost::terminal() const { return static_cast<UnixTerminal*>(screen_device()); }

void UnixHost::FlushConsoleText() { impl_->console.Flush(); }

void UnixHost::BellWithoutScreen() { impl_->console.Write("\a", false); }

void UnixHost::WaitWithoutScreen(uint16_t milliseconds) {
  struct timespec wait = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void UnixHost::Terminate(int code) {
  Impl& m = *impl_;
  CloseScreen();
  m.files.DiscardAll();
  m.console.Flush();
  if (m.console.out_error != 0 && !m.console.out_reported) {
    // The text did not reach standard output: the run-time error, whatever
    // the program meant to end with.
    std::string line = "Runtime error " + std::to_string(m.console.out_error) + "\n";
    WriteStream(STDERR_FILENO, line, impl_->console.MayBreak(STDERR_FILENO));
    code = m.console.out_error;
  }
  _exit(code & 0xFF);
}

}  // namespace kelvane
