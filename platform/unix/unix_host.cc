#include "platform/unix/unix_host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "platform/terminal/cp437.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_path.h"
#include "platform/unix/unix_fs_faults.h"
#include "platform/unix/unix_terminal.h"

extern char** environ;

namespace kelvane {

namespace {

// --- The calls of a save, replaceable by a test ------------------------------

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const UnixFsOps kRealFsOps = {
    RealOpen, ::write, ::fsync, ::close, ::rename, ::unlink, ::fchmod, ::fchown, ::ftruncate,
};
const UnixFsOps* fs = &kRealFsOps;

// Past a file-size limit a write of a save must fail with EFBIG, reported as
// a full disk, instead of the signal ending the program mid-save. Held only
// around those writes: elsewhere, and for the backup program, SIGXFSZ keeps
// its disposition.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &before_);
  }
  ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &before_, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction before_;
};

// --- DOS error numbers --------------------------------------------------------

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNoMoreFiles = 18;
constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;
constexpr int kGeneralFailure = 31;
constexpr int kLockViolation = 33;

// The DOS error for a failed file call; `other` for what DOS has no word for.
int DosErrorOf(int error, int other) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: case ETXTBSY: case EISDIR: case EEXIST: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return 8;
    case ENOLCK: case EOPNOTSUPP: return kLockViolation;
    default: return other;
  }
}

// The DOS error for a program that could not be started.
int ExecErrorOf(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kPathNotFound;
    case EACCES: case ETXTBSY: case EPERM: return kAccessDenied;
    case ENOMEM: case E2BIG: return 8;
    case ENOEXEC: return 11;
    default: return kGeneralFailure;  // outside the table of texts
  }
}

// What fills a disk: the write stops short, the caller reports it.
bool IsDiskFull(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

// A directory that refuses a new file, where an existing file may still be
// rewritten in place.
bool TakesNoNewFile(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
         error == EDQUOT || error == ENAMETOOLONG;
}

// --- Names --------------------------------------------------------------------

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && EqualsIgnoreCase(s.substr(s.size() - tail.size()), tail);
}

std::string JoinHost(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string HostDirOf(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// "/home/user" -> "C:\home\user", "cfg/x" -> "cfg\x": case kept, runs of
// slashes taken as one.
std::string HostToDos(std::string_view path) {
  std::string dos;
  if (!path.empty() && path[0] == '/') dos = "C:";
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') {
      dos += path[i];
    } else if (dos.empty() || dos.back() != '\\') {
      dos += '\\';
    }
  }
  return dos;
}

// "." and ".." taken out of an absolute host path, without asking the disk.
std::string NormalizeHost(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string result;
  for (std::string_view part : parts) (result += '/') += part;
  return result.empty() ? "/" : result;
}

// Words of a text split at blanks, without quoting, as DOS splits a tail.
std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<uint8_t>(text[i]) <= 32) ++i;
    size_t start = i;
    while (i < text.size() && static_cast<uint8_t>(text[i]) > 32) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// A name part that no host name can be: it finds nothing.
bool UsableAsHostName(std::string_view part) {
  return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

unsigned char TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  return DT_FIFO;  // stands for every other kind: none of them is an ordinary file
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// WriteAll for the standard streams: a reader that has gone is a failed
// write (EPIPE), not the end of the process by SIGPIPE. The signal is held
// back for the write and taken out if it came, so that no disposition
// changes and a child program still gets the default.
bool WriteStream(int fd, std::string_view data) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipe_only, &previous);
  bool ok = WriteAll(fd, data);
  int error = errno;
  if (!ok && error == EPIPE) {
    struct timespec none = {0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return ok;
}

// A standard stream that the parent closed: /dev/null in the wrong
// direction takes its place, so that no file opened later gets the number
// (the console text would go into it) and a use of the stream still fails.
void OccupyClosedStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

// One name in a directory listing.
struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;  // as readdir tells it
};

// An open file. A created file is written to `temp` beside `target` and
// renamed over it when closed; where the directory takes no new file, or the
// file has other links that must see the new content too, its content is
// kept in `pending` and written over the old content in place. An updated
// file keeps its new content in `pending` until the close, which commits it
// the same way while the lock is still held.
struct OpenHandle {
  bool used = false;
  OpenMode mode = OpenMode::kReadWrite;
  int fd = -1;
  uint64_t size = 0, position = 0;
  bool in_place = false;
  bool failed = false;  // a write went wrong: the close must not commit
  bool wrote = false;   // an updated file has new content
  std::string path;     // the host name it was opened under
  std::string target, temp, dir;
  std::string pending;
};

constexpr int kFirstHandle = 5;  // after the five standard handles, as on DOS

// Where a DOS name led.
struct Lookup {
  int error = 0;     // 0 found; 2 not in its directory; 3 directory not found
  std::string dir;   // host directory of the entry
  std::string name;  // host name found, or the name as given when not found
  unsigned char type = DT_UNKNOWN;
  std::string path() const { return JoinHost(dir, name); }
};

}  // namespace

const UnixFsOps& RealUnixFsOps() { return kRealFsOps; }
void SetUnixFsOps(const UnixFsOps* ops) { fs = ops != nullptr ? ops : &kRealFsOps; }

struct UnixHost::Impl {
  int argc;
  char** argv;

  bool cwd_known = false;
  std::string cwd_host, cwd_dos;
  bool program_known = false;
  std::string program_dos;

  // Directories whose host names this host handed out itself (the current
  // directory, the program's own) and their parents, by upper-case DOS name:
  // the program's upper-casing of a name it was given leads back to the very
  // directory, without reading each parent.
  std::map<std::string, std::string> seeds;
  // Directory listings read so far, sorted in byte order; dropped whenever
  // this host or a child may have changed them.
  std::map<std::string, std::vector<Entry>> listings;
  // Names found (or not) by a case-insensitive scan, by directory, a 0 byte
  // and the upper-case name; dropped with the listings.
  std::map<std::string, std::optional<Entry>> scanned;
  // Directory paths known to stand (or not) exactly as given; dropped with
  // the listings.
  std::map<std::string, bool> as_given_exists;

  std::vector<OpenHandle> handles;

  std::string out;        // console text not yet written, UTF-8
  bool held_cr = false;   // a carriage return that may start a line end
  int out_error = 0;          // DOS error of a failed console write
  bool out_reported = false;  // its runtime error has been started

  bool blink = true;
  bool blink_set = false;
  int video_mode = -1;  // asked once: the answer may mean reading terminfo

  std::string input;  // standard input read ahead of the lines taken
  bool input_ended = false;

  Impl(int c, char** v) : argc(c), argv(v) {}

  ~Impl() {
    for (OpenHandle& h : handles) Discard(h);
  }

  // --- Directories --------------------------------------------------------

  void Seed(const std::string& host_dir) {
    std::string key = "C:";
    size_t i = 1;
    while (i < host_dir.size()) {
      size_t end = host_dir.find('/', i);
      if (end == std::string::npos) end = host_dir.size();
      if (end > i) {
        key += '\\';
        key += Upper(std::string_view(host_dir).substr(i, end - i));
        seeds.emplace(key, host_dir.substr(0, end));
      }
      i = end + 1;
    }
  }

  void KnowCwd() {
    if (cwd_known) return;
    cwd_known = true;
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno != ERANGE) {
        cwd_host = "/";
        cwd_dos = "C:\\";
        return;
      }
      buffer.resize(buffer.size() * 2);
    }
    cwd_host = buffer.data();
    cwd_dos = HostToDos(cwd_host);
    Seed(cwd_host);
  }

  // 0 with *list; 3 when `dir` is no directory; 5 when it cannot be read.
  int LoadListing(const std::string& dir, const std::vector<Entry>** list) {
    auto it = listings.find(dir);
    if (it == listings.end()) {
      DIR* d = opendir(dir.c_str());
      if (d == nullptr) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
      std::vector<Entry> entries;
      while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        entries.push_back(Entry{e->d_name, e->d_type});
      }
      closedir(d);
      std::sort(entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return a.name < b.name; });
      it = listings.emplace(dir, std::move(entries)).first;
    }
    *list = &it->second;
    return 0;
  }

  // The entries that `name` may mean: the exact one first, then those that
  // differ only in case, in byte order.
  static std::vector<const Entry*> Matches(const std::vector<Entry>& list, std::string_view name) {
    std::vector<const Entry*> found;
    auto exact = std::lower_bound(list.begin(), list.end(), name,
                                  [](const Entry& e, std::string_view n) { return e.name < n; });
    if (exact != list.end() && exact->name == name) found.push_back(&*exact);
    for (const Entry& e : list)
      if (e.name != name && EqualsIgnoreCase(e.name, name)) found.push_back(&e);
    return found;
  }

  // 0 with *out when `dir` holds `name` in some case; 2 when it does not; 3
  // when `dir` is not a directory. Without a listing at hand the exact name
  // is tried first, which spares reading the directory when it is there.
  int FindEntry(const std::string& dir, std::string_view name, bool exact_known_missing, Entry* out) {
    const std::vector<Entry>* list = nullptr;
    auto it = listings.find(dir);
    if (it != listings.end()) {
      list = &it->second;
    } else if (!exact_known_missing) {
      struct stat st;
      if (lstat(JoinHost(dir, name).c_str(), &st) == 0) {
        *out = Entry{std::string(name), TypeOfMode(st.st_mode)};
        return 0;
      }
    }
    if (list == nullptr) return Scan(dir, name, out);
    std::vector<const Entry*> m = Matches(*list, name);
    if (m.empty()) return kFileNotFound;
    *out = *m.front();
    return 0;
  }

  // One pass over the directory for `name` in any case: the exact name, or
  // else the first in byte order of those that differ only in case. Cheaper
  // than a listing, since only names of the same length are compared.
  int Scan(const std::string& dir, std::string_view name, Entry* out) {
    std::string key = dir;
    (key += '\0') += Upper(name);
    if (auto it = scanned.find(key); it != scanned.end()) {
      if (!it->second) return kFileNotFound;
      *out = *it->second;
      return 0;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kFileNotFound;
    std::optional<Entry> best;
    while (const dirent* e = readdir(d)) {
      std::string_view entry(e->d_name);
      if (entry.size() != name.size() || !EqualsIgnoreCase(entry, name)) continue;
      if (entry == name) {
        best = Entry{std::string(entry), e->d_type};
        break;
      }
      if (!best || entry < best->name) best = Entry{std::string(entry), e->d_type};
    }
    closedir(d);
    scanned[key] = best;
    if (!best) return kFileNotFound;
    *out = *best;
    return 0;
  }

  void ForgetDirectories() {
    listings.clear();
    scanned.clear();
    as_given_exists.clear();
  }

  bool ExistsAsGiven(const std::string& path) {
    auto it = as_given_exists.find(path);
    if (it == as_given_exists.end()) {
      struct stat st;
      it = as_given_exists.emplace(path, lstat(path.c_str(), &st) == 0).first;
    }
    return it->second;
  }

  bool IsRegular(const std::string& dir, const Entry& e) {
    if (e.type == DT_REG) return true;
    if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
    struct stat st;
    return stat(JoinHost(dir, e.name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  bool IsProgram(const std::string& dir, const Entry& e) {
    return IsRegular(dir, e) && access(JoinHost(dir, e.name).c_str(), X_OK) == 0;
  }

  bool ToDos(std::string_view name, DosPath* path) {
    KnowCwd();
    return ResolveDosPath(name, cwd_dos, path);
  }

  // The host directory that holds the last part of `path`; 0 or 3. Sets
  // *exact when every part was found under its name exactly as given.
  // At every part the name exactly as given wins; only without it does a
  // directory this host handed out (a seed) or the first match in another
  // case stand in.
  int ResolveDir(const DosPath& path, std::string* dir, bool* exact) {
    const size_t n = path.parts.size();
    *dir = "/";
    *exact = true;
    std::string key = "C:";
    for (size_t i = 0; i + 1 < n; ++i) {
      const std::string& part = path.parts[i];
      (key += '\\') += Upper(part);
      if (HasWildcards(part) || !UsableAsHostName(part)) return kPathNotFound;
      std::string as_given = JoinHost(*dir, part);
      if (ExistsAsGiven(as_given)) {
        *dir = as_given;
        continue;
      }
      *exact = false;
      if (auto seed = seeds.find(key); seed != seeds.end() && HostDirOf(seed->second) == *dir) {
        *dir = seed->second;
        continue;
      }
      Entry e;
      if (FindEntry(*dir, part, true, &e) != 0) return kPathNotFound;
      *dir = JoinHost(*dir, e.name);
    }
    return 0;
  }

  // Finds the host file a DOS name means. With `exe_rule`, NAME.EXE also
  // finds a program file NAME (no dot) when nothing is named NAME.EXE.
  Lookup Find(std::string_view dos_name, bool exe_rule) {
    Lookup result;
    DosPath path;
    if (!ToDos(dos_name, &path) || path.drive != 'C') {
      result.error = kPathNotFound;
      return result;
    }
    if (path.parts.empty()) {  // the root itself
      result.dir = "/";
      result.type = DT_DIR;
      return result;
    }
    const std::string& last = path.parts.back();

    // The name as given, when it stands exactly so on the disk: one call.
    bool exact_missing = false;
    {
      std::string exact;
      for (const std::string& part : path.parts) (exact += '/') += part;
      struct stat st;
      if (!HasWildcards(exact) && exact.find('\0') == std::string::npos) {
        if (stat(exact.c_str(), &st) == 0) {
          result.dir = HostDirOf(exact);
          result.name = last;
          result.type = TypeOfMode(st.st_mode);
          return result;
        }
        exact_missing = true;
      }
    }

    bool exact_dir = false;
    if (int r = ResolveDir(path, &result.dir, &exact_dir); r != 0) {
      result.error = r;
      return result;
    }
    result.name = last;
    if (!UsableAsHostName(last)) {  // DOS would take the slash for a separator
      result.error = kPathNotFound;
      return result;
    }
    Entry e;
    int r = FindEntry(result.dir, last, exact_missing && exact_dir, &e);
    if (r == 0) {
      result.name = e.name;
      result.type = e.type;
      return result;
    }
    result.error = r;
    if (r != kFileNotFound || !exe_rule || !EndsWithIgnoreCase(last, ".EXE")) return result;

    std::string_view base = std::string_view(last).substr(0, last.size() - 4);
    if (base.empty() || base.find('.') != std::string_view::npos) return result;
    const std::vector<Entry>* list = nullptr;
    if (LoadListing(result.dir, &list) != 0) return result;
    for (const Entry* m : Matches(*list, base)) {
      if (IsProgram(result.dir, *m)) {
        result.error = 0;
        result.name = m->name;
        result.type = DT_REG;
        return result;
      }
    }
    return result;
  }

  // --- Files ------------------------------------------------------------------

  OpenHandle* Get(int handle) {
    if (handle < kFirstHandle) return nullptr;
    size_t i = static_cast<size_t>(handle - kFirstHandle);
    if (i >= handles.size() || !handles[i].used) return nullptr;
    return &handles[i];
  }

  int Add(OpenHandle h) {
    h.used = true;
    for (size_t i = 0; i < handles.size(); ++i) {
      if (!handles[i].used) {
        handles[i] = std::move(h);
        return static_cast<int>(i) + kFirstHandle;
      }
    }
    handles.push_back(std::move(h));
    return static_cast<int>(handles.size() - 1) + kFirstHandle;
  }

  // Drops a handle without committing: a created file keeps its old content.
  void Discard(OpenHandle& h) {
    if (!h.used) return;
    if (h.fd >= 0) {
      if (h.mode == OpenMode::kCreate) {
        fs->close(h.fd);
      } else {
        ::close(h.fd);
      }
    }
    if (!h.temp.empty()) fs->unlink(h.temp.c_str());
    h = OpenHandle{};
  }

  // Follows symbolic links from `path` to the file that holds the content,
  // as the kernel does: a link's text is taken from the directory where the
  // link really is, every link in the directories resolved. 0 with *target
  // (its directory free of links, and *st when it exists), else a DOS error.
  static int FollowLinks(std::string path, std::string* target, struct stat* st, bool* exists) {
    for (int depth = 0; depth < 40; ++depth) {
      char* real = realpath(HostDirOf(path).c_str(), nullptr);
      if (real == nullptr) return errno == ENOENT ? kPathNotFound : DosErrorOf(errno, kGeneralFailure);
      const std::string dir = real;
      std::free(real);
      std::string base = path.substr(path.find_last_of('/') + 1);
      if (base.empty() || base == "." || base == "..") return kAccessDenied;  // a directory
      path = JoinHost(dir, base);
      if (lstat(path.c_str(), st) != 0) {
        if (errno != ENOENT) return DosErrorOf(errno, kGeneralFailure);
        *exists = false;
        *target = path;
        return 0;
      }
      if (!S_ISLNK(st->st_mode)) {
        *exists = true;
        *target = path;
        return 0;
      }
      std::vector<char> buffer(static_cast<size_t>(st->st_size > 0 ? st->st_size : 255) + 1);
      ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
      if (n < 0) return DosErrorOf(errno, kGeneralFailure);
      std::string link(buffer.data(), static_cast<size_t>(n));
      if (link.empty()) return kFileNotFound;
      if (link.size() > 1 && link.back() == '/') return kAccessDenied;  // names a directory
      path = link[0] == '/' ? link : JoinHost(dir, link);
    }
    return kPathNotFound;  // a loop of links
  }

  // The host path whose content `h` holds, every link resolved: taken from
  // the name it was opened under, so that a file replaced under that name
  // by a rename is still the same file.
  static std::string IdentityOf(const OpenHandle& h) {
    if (!h.used) return "";
    if (h.mode == OpenMode::kCreate) return h.target;
    char* real = realpath(h.path.c_str(), nullptr);
    if (real == nullptr) return h.path;
    std::string result = real;
    std::free(real);
    return result;
  }

  // A temporary file next to `target`, created with `mode`; -1 and errno
  // when the directory takes no new file.
  static int CreateTemp(const std::string& dir, const std::string& base, mode_t mode,
                        std::string* temp) {
    static unsigned counter = 0;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long seed = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, ".kv%06lx", (seed + 7919ul * ++counter) & 0xFFFFFFul);
      *temp = JoinHost(dir, "." + base + suffix);
      int fd = fs->open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
      if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
  }

  int OpenForCreate(const Lookup& found, int* handle) {
    if (found.error == 0 && found.type == DT_DIR) return kAccessDenied;
    std::string target;
    struct stat st;
    bool exists = false;
    if (int r = FollowLinks(found.path(), &target, &st, &exists); r != 0) return r;
    if (exists && !S_ISREG(st.st_mode)) return kAccessDenied;
    if (exists && access(target.c_str(), W_OK) != 0) return DosErrorOf(errno, kAccessDenied);

    OpenHandle h;
    h.mode = OpenMode::kCreate;
    h.target = target;
    h.dir = HostDirOf(target);
    std::string base = target.substr(target.find_last_of('/') + 1);
    std::string temp;
    // A file with other links is rewritten in place, so that every link sees
    // the new content.
    int fd = exists && st.st_nlink > 1 ? -1 : CreateTemp(h.dir, base, exists ? 0600 : 0666, &temp);
    if (fd < 0) {
      int error = exists && st.st_nlink > 1 ? EPERM : errno;
      if (!exists) return error == ENOENT ? kPathNotFound : DosErrorOf(error, kWriteFault);
      if (!TakesNoNewFile(error)) return DosErrorOf(error, kWriteFault);
      // The directory takes no new file, but the file itself may be written.
      fd = fs->open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
      if (fd < 0) return DosErrorOf(errno, kWriteFault);
      h.in_place = true;
    } else {
      h.temp = temp;
      if (exists) {
        // The owner where we may set it, then the mode (after the owner, which
        // would clear set-id bits).
        if (fs->fchown(fd, st.st_uid, st.st_gid) != 0) fs->fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        if (fs->fchmod(fd, st.st_mode & 07777) != 0) {
          int error = errno;
          fs->close(fd);
          fs->unlink(temp.c_str());
          return DosErrorOf(error, kWriteFault);
        }
      }
    }
    h.fd = fd;
    *handle = Add(std::move(h));
    return 0;
  }

  // Makes the written content the file's: 0, or a DOS error with the old
  // content still in place.
  int Commit(OpenHandle& h) {
    auto fail = [&](int error) {
      Discard(h);
      return DosErrorOf(error, kWriteFault);
    };
    if (h.failed) {
      Discard(h);
      return kWriteFault;
    }
    if (h.in_place) {
      FileSizeSignalIgnored no_size_signal;
      std::string_view data = h.pending;
      while (!data.empty()) {
        ssize_t n = fs->write(h.fd, data.data(), data.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          return fail(errno);
        }
        data.remove_prefix(static_cast<size_t>(n));
      }
      if (fs->ftruncate(h.fd, static_cast<off_t>(h.pending.size())) != 0) return fail(errno);
      if (fs->fsync(h.fd) != 0) return fail(errno);
      int fd = h.fd;
      h.fd = -1;
      if (fs->close(fd) != 0) return fail(errno);
      h = OpenHandle{};
      return 0;
    }
    if (fs->fsync(h.fd) != 0) return fail(errno);
    int fd = h.fd;
    h.fd = -1;
    if (fs->close(fd) != 0) return fail(errno);
    if (fs->rename(h.temp.c_str(), h.target.c_str()) != 0) return fail(errno);
    listings.erase(h.dir);
    scanned.clear();
    as_given_exists.clear();
    std::string dir = h.dir;
    h = OpenHandle{};
    // The rename should reach the disk, or a crash may bring the old name
    // back; but the new content is in place now, so a directory that cannot
    // be opened or flushed (one without read permission) is no failure.
    int dfd = fs->open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd >= 0) {
      fs->fsync(dfd);
      fs->close(dfd);
    }
    return 0;
  }

  // Commits an updated file while its lock is held (the lock goes with the
  // close of `h.fd`, after the new content is in place): 0, or a DOS error
  // with the old content still there.
  int CommitUpdate(OpenHandle& h) {
    const int locked = h.fd;
    auto done = [&](int result) {
      if (!h.temp.empty()) fs->unlink(h.temp.c_str());
      ::close(locked);
      h = OpenHandle{};
      return result;
    };
    if (h.failed) return done(kWriteFault);
    if (!h.wrote) return done(0);
    struct stat st;
    if (fstat(locked, &st) != 0) return done(DosErrorOf(errno, kWriteFault));
    const std::string target = IdentityOf(h);
    const std::string dir = HostDirOf(target);
    int fd = -1;
    if (st.st_nlink == 1) {
      signal(SIGXFSZ, SIG_IGN);
      std::string temp;
      fd = CreateTemp(dir, target.substr(target.find_last_of('/') + 1), 0600, &temp);
      if (fd < 0 && !TakesNoNewFile(errno)) return done(DosErrorOf(errno, kWriteFault));
      if (fd >= 0) {
        h.temp = temp;
        if (fs->fchown(fd, st.st_uid, st.st_gid) != 0) fs->fchown(fd, static_cast<uid_t>(-1), st.st_gid);
        if (fs->fchmod(fd, st.st_mode & 07777) != 0) {
          int error = errno;
          fs->close(fd);
          return done(DosErrorOf(error, kWriteFault));
        }
      }
    }
    if (fd < 0) {
      // In place: other links see the new content, or the directory takes
      // no new file.
      if (lseek(locked, 0, SEEK_SET) != 0) return done(DosErrorOf(errno, kWriteFault));
      if (!WritePending(locked, h.pending)) return done(DosErrorOf(errno, kWriteFault));
      if (fs->ftruncate(locked, static_cast<off_t>(h.pending.size())) != 0) return done(DosErrorOf(errno, kWriteFault));
      if (fs->fsync(locked) != 0) return done(DosErrorOf(errno, kWriteFault));
      return done(0);
    }
    if (!WritePending(fd, h.pending) || fs->fsync(fd) != 0) {
      int error = errno;
      fs->close(fd);
      return done(DosErrorOf(error, kWriteFault));
    }
    if (fs->close(fd) != 0) return done(DosErrorOf(errno, kWriteFault));
    // The name must still hold the locked file: a writer that takes no lock
    // may have put another there meanwhile.
    struct stat now;
    if (lstat(target.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
      return done(kAccessDenied);
    if (fs->rename(h.temp.c_str(), target.c_str()) != 0) return done(DosErrorOf(errno, kWriteFault));
    h.temp.clear();
    ForgetDirectories();
    int dfd = fs->open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd >= 0) {
      fs->fsync(dfd);
      fs->close(dfd);
    }
    return done(0);
  }

  static bool WritePending(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = fs->write(fd, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) {
        errno = ENOSPC;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Opens `path` for a read-modify-write: waits for its exclusive lock and
  // makes sure that the file locked is still the one under the name (a
  // writer before us may have replaced it while we waited).
  int OpenForUpdate(const std::string& path, int* handle) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return DosErrorOf(errno, kGeneralFailure);
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kAccessDenied;
      }
      int locked;
      while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (locked != 0) {
        int error = errno;
        ::close(fd);
        return error == EBADF || error == EINVAL || error == ENOLCK || error == EOPNOTSUPP
                   ? kLockViolation
                   : DosErrorOf(error, kLockViolation);
      }
      struct stat now;
      const bool held = fstat(fd, &st) == 0;
      const int named = stat(path.c_str(), &now);
      const int error = named == 0 ? 0 : errno;
      if (held && named == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        OpenHandle h;
        h.mode = OpenMode::kUpdate;
        h.fd = fd;
        h.path = path;
        h.size = static_cast<uint64_t>(st.st_size);
        *handle = Add(std::move(h));
        return 0;
      }
      ::close(fd);
      if (error == ENOENT) return kFileNotFound;
    }
    return kLockViolation;
  }

  // --- Console ---------------------------------------------------------------

  void Console(std::string_view text) {
    // A line end goes out as a host line end, so that redirected output is
    // ordinary text; a lone carriage return still acts on the terminal.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (held_cr) {
        held_cr = false;
        if (text[i] != '\n') out += '\r';
      }
      if (text[i] == '\r') {
        AppendCp437AsUtf8(text.substr(start, i - start), true, &out);
        held_cr = true;
        start = i + 1;
      }
    }
    AppendCp437AsUtf8(text.substr(start), true, &out);
    if (out.size() >= 65536) FlushOrFail();
  }

  // Writes the console text held so far; the DOS error when it could not
  // be written (once: the text is dropped either way).
  int Flush() {
    if (held_cr) {
      out += '\r';
      held_cr = false;
    }
    if (out.empty() || out_error != 0) {
      out.clear();
      return 0;
    }
    // The console device of DOS cannot be closed or refuse a handle: any
    // failure is its write fault.
    if (!WriteStream(STDOUT_FILENO, out)) out_error = kWriteFault;
    out.clear();
    return out_error;
  }

  // A console write that failed ends the program there, before anything
  // further is shown or recorded.
  void FlushOrFail() {
    if (Flush() != 0 && !out_reported) {
      out_reported = true;
      RunError(out_error);
    }
  }

  // --- Environment --------------------------------------------------------------

  std::string Comspec() {
    const char* value = getenv("COMSPEC");
    if (value == nullptr || *value == '\0') return "C:\\bin\\sh";
    return value[0] == '/' ? HostToDos(value) : std::string(value);
  }

  // The host program of the command interpreter; "" with *error when the
  // host COMSPEC names nothing that can be found.
  std::string HostShell(int* error) {
    const char* value = getenv("COMSPEC");
    if (value == nullptr || *value == '\0') return "/bin/sh";
    if (value[0] == '/') return value;
    Lookup l = Find(value, true);
    *error = l.error;
    return l.error == 0 ? l.path() : "";
  }
};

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
      // A word with a slash is a host path, unless it is a switch like /F.
      bool is_switch = word[0] == '/' && word.find('/', 1) == std::string::npos;
      tail += (word.find('/') != std::string::npos && !is_switch) ? HostToDos(word) : word;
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
  impl_->KnowCwd();
  return impl_->cwd_dos;
}

std::string UnixHost::ProgramPath() {
  Impl& m = *impl_;
  if (m.program_known) return m.program_dos;
  m.program_known = true;
  std::string host;
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
    host.assign(buffer, static_cast<size_t>(n));
  } else if (m.argc > 0 && m.argv[0] != nullptr) {
    std::string arg0 = m.argv[0];
    m.KnowCwd();
    if (arg0.find('/') != std::string::npos) {
      host = NormalizeHost(arg0[0] == '/' ? arg0 : JoinHost(m.cwd_host, arg0));
    } else if (const char* path = getenv("PATH")) {
      std::string_view rest = path;
      while (host.empty()) {
        size_t end = rest.find(':');
        std::string dir(rest.substr(0, end));
        std::string candidate = NormalizeHost(
            dir.empty() || dir[0] != '/' ? JoinHost(JoinHost(m.cwd_host, dir), arg0) : JoinHost(dir, arg0));
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
          host = candidate;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
    }
  }
  if (host.empty()) return m.program_dos;
  m.Seed(HostDirOf(host));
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
  localtime_r(&ts.tv_sec, &tm);
  return DosDate{static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
                 static_cast<uint16_t>(tm.tm_mday), static_cast<uint16_t>(tm.tm_wday)};
}

DosTime UnixHost::GetTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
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
  Impl& m = *impl_;
  DosPath path;
  if (!m.ToDos(pattern, &path) || path.drive != 'C') return kPathNotFound;
  if (path.parts.empty() || !HasWildcards(path.parts.back())) {
    Lookup l = m.Find(pattern, true);
    if (l.error != 0) return l.error;
    if (l.name.empty() || l.name[0] == '.') return kFileNotFound;  // the root; a hidden file
    return m.IsRegular(l.dir, Entry{l.name, l.type}) ? 0 : kFileNotFound;
  }

  std::string dir;
  bool exact = false;
  if (m.ResolveDir(path, &dir, &exact) != 0) return kPathNotFound;
  const std::vector<Entry>* list = nullptr;
  if (int r = m.LoadListing(dir, &list); r != 0) return r == kPathNotFound ? kPathNotFound : kNoMoreFiles;
  const std::string& last = path.parts.back();
  for (const Entry& e : *list) {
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
  Impl& m = *impl_;
  if (HasWildcards(name)) return mode == OpenMode::kCreate ? kPathNotFound : kFileNotFound;
  Lookup l = m.Find(name, false);
  if (l.error == kPathNotFound) return kPathNotFound;
  if (mode == OpenMode::kCreate) return m.OpenForCreate(l, handle);

  if (l.error != 0) return l.error;
  if (l.type == DT_DIR) return kAccessDenied;
  if (mode == OpenMode::kUpdate) return m.OpenForUpdate(l.path(), handle);
  // Without waiting: a pipe or a device is refused below, never waited on.
  int fd = ::open(l.path().c_str(),
                  (mode == OpenMode::kRead ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return DosErrorOf(errno, kGeneralFailure);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  OpenHandle h;
  h.mode = mode;
  h.fd = fd;
  h.path = l.path();
  h.size = static_cast<uint64_t>(st.st_size);
  *handle = m.Add(std::move(h));
  return 0;
}

int UnixHost::ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) {
  *got = 0;
  OpenHandle* h = impl_->Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kCreate) return kAccessDenied;
  // The size known from the open ends the loop, so that a file read whole
  // costs one call.
  while (*got < n) {
    ssize_t r = ::read(h->fd, buffer + *got, n - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return DosErrorOf(errno, kReadFault);
    }
    if (r == 0) break;
    *got += static_cast<size_t>(r);
    h->position += static_cast<uint64_t>(r);
    if (h->position >= h->size) {
      h->size = h->position;
      break;
    }
  }
  return 0;
}

uint64_t UnixHost::Remaining(int handle) {
  OpenHandle* h = impl_->Get(handle);
  if (h == nullptr || h->mode == OpenMode::kCreate) return 0;
  return h->size > h->position ? h->size - h->position : 0;
}

int UnixHost::WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) {
  *written = 0;
  OpenHandle* h = impl_->Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kRead) return kAccessDenied;
  if (h->mode == OpenMode::kUpdate) {
    h->pending.append(reinterpret_cast<const char*>(data), n);
    h->wrote = true;
    *written = n;
    return 0;
  }
  if (h->in_place) {
    h->pending.append(reinterpret_cast<const char*>(data), n);
    *written = n;
    return 0;
  }
  const bool created = h->mode == OpenMode::kCreate;
  if (h->failed) return 0;
  std::optional<FileSizeSignalIgnored> no_size_signal;
  if (created) no_size_signal.emplace();
  while (*written < n) {
    ssize_t r = created ? fs->write(h->fd, data + *written, n - *written)
                        : ::write(h->fd, data + *written, n - *written);
    if (r < 0) {
      if (errno == EINTR) continue;
      h->failed = created;
      if (IsDiskFull(errno)) break;
      return DosErrorOf(errno, kWriteFault);
    }
    *written += static_cast<size_t>(r);
  }
  h->position += *written;
  h->size = std::max(h->size, h->position);
  return 0;
}

int UnixHost::CloseFile(int handle) {
  OpenHandle* h = impl_->Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kCreate) return impl_->Commit(*h);
  if (h->mode == OpenMode::kUpdate) return impl_->CommitUpdate(*h);
  int fd = h->fd;
  *h = OpenHandle{};
  return ::close(fd) == 0 ? 0 : DosErrorOf(errno, kWriteFault);
}

std::string UnixHost::FileIdentity(int handle) {
  OpenHandle* h = impl_->Get(handle);
  return h == nullptr ? "" : Impl::IdentityOf(*h);
}

int UnixHost::Exec(std::string_view path, std::string_view params) {
  Impl& m = *impl_;
  m.FlushOrFail();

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
  bool is_interpreter = m.ToDos(path, &named) && m.ToDos(m.Comspec(), &interpreter) &&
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
      Lookup l = m.Find(name, true);
      if (l.error == 0 && l.type != DT_DIR) {
        script = l;
        tail.remove_prefix(end);
      }
    }
    std::vector<std::string> words = SplitBlanks(tail);
    if (!script) {
      if (words.empty()) return 0;  // nothing to run
      script = m.Find(words[0], true);
      words.erase(words.begin());
    }
    error = run_file(*script, std::move(words));
  } else if (is_interpreter) {
    program = m.HostShell(&error);
  } else {
    error = run_file(m.Find(path, true), std::move(args));
  }
  if (error != 0) return error;

  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const bool screen = terminal_ && terminal_->is_open();
  if (screen) terminal_->SuspendForChild();

  // Ctrl-C and Ctrl-\ are for the child while Kelvane waits for it.
  struct sigaction ignore = {}, old_int = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  // The child starts as a program started afresh: every signal at its
  // default, none blocked, whatever Kelvane itself ignores or blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  }
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int spawn_error = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  if (spawn_error == 0 && screen) {
    terminal_->WaitForChild(pid);
  } else if (spawn_error == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawnattr_destroy(&attr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);

  if (screen) terminal_->ResumeAfterChild();
  m.ForgetDirectories();  // the child may have changed any directory
  return spawn_error == 0 ? 0 : ExecErrorOf(spawn_error);
}

void UnixHost::WriteConsole(std::string_view text) { impl_->Console(text); }

void UnixHost::WriteError(std::string_view text) {
  impl_->Flush();  // a failure here is reported at the end, after this line
  std::string line;
  AppendCp437AsUtf8(text, true, &line);
  WriteStream(STDERR_FILENO, line);
}

bool UnixHost::ReadLine(std::string* line) {
  Impl& m = *impl_;
  m.FlushOrFail();
  while (true) {
    size_t end = m.input.find('\n');
    if (end != std::string::npos || (m.input_ended && !m.input.empty())) {
      line->assign(m.input, 0, end == std::string::npos ? m.input.size() : end);
      m.input.erase(0, end == std::string::npos ? m.input.size() : end + 1);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      return true;
    }
    if (m.input_ended) return false;
    char buffer[4096];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      m.input_ended = true;
    } else {
      m.input.append(buffer, static_cast<size_t>(n));
    }
  }
}

bool UnixHost::InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// The same choice the terminal draws with, so that the colour scheme and the
// rendering agree.
int UnixHost::VideoMode() {
  if (impl_->video_mode < 0) impl_->video_mode = TerminalColorMode() == ColorMode::kMono ? 7 : 3;
  return impl_->video_mode;
}

bool UnixHost::OpenScreen() {
  impl_->FlushOrFail();
  if (!terminal_) terminal_ = std::make_unique<UnixTerminal>();
  if (!terminal_->Open()) return false;
  if (impl_->blink_set) terminal_->SetBlink(impl_->blink);
  return true;
}

void UnixHost::ShowScreen(const PCSCREEN* cells, const CursorState& cursor) {
  if (terminal_ && terminal_->is_open()) terminal_->Show(cells, cursor);
}

void UnixHost::CloseScreen() {
  if (terminal_) terminal_->Close();
}

void UnixHost::SetBlink(bool blink) {
  impl_->blink = blink;
  impl_->blink_set = true;
  if (terminal_ && terminal_->is_open()) terminal_->SetBlink(blink);
}

KeyStroke UnixHost::ReadKey() {
  impl_->FlushOrFail();
  if (!terminal_ || !terminal_->is_open()) {
    // A key asked for before anything was drawn still needs the terminal.
    if (!OpenScreen()) return KeyStroke{1, 27};  // as Esc: nothing can be typed
  }
  return terminal_->ReadKey();
}

void UnixHost::Sound(uint16_t /*hertz*/) {
  if (terminal_ && terminal_->is_open()) {
    terminal_->Bell();
  } else {
    impl_->Console("\a");
  }
}

void UnixHost::NoSound() {}

void UnixHost::Delay(uint16_t milliseconds) {
  impl_->FlushOrFail();
  if (terminal_ && terminal_->is_open()) {
    terminal_->Delay(milliseconds);
    return;
  }
  struct timespec wait = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void UnixHost::Terminate(int code) {
  Impl& m = *impl_;
  if (terminal_) terminal_->Close();
  for (OpenHandle& h : m.handles) m.Discard(h);
  m.Flush();
  if (m.out_error != 0 && !m.out_reported) {
    // The text did not reach standard output: the run-time error, whatever
    // the program meant to end with.
    std::string line = "Runtime error " + std::to_string(m.out_error) + "\n";
    WriteStream(STDERR_FILENO, line);
    code = m.out_error;
  }
  _exit(code & 0xFF);
}

}  // namespace kelvane
