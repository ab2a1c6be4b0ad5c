#include "platform/unix/unix_files.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/dos/dos_path.h"
#include "platform/unix/unix_errors.h"
#include "platform/unix/unix_fs_faults.h"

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

}  // namespace

const UnixFsOps& RealUnixFsOps() { return kRealFsOps; }
void SetUnixFsOps(const UnixFsOps* ops) { fs = ops != nullptr ? ops : &kRealFsOps; }

void UnixFiles::DiscardAll() {
  for (OpenHandle& h : handles) Discard(h);
}

OpenHandle* UnixFiles::Get(int handle) {
  if (handle < kFirstHandle) return nullptr;
  size_t i = static_cast<size_t>(handle - kFirstHandle);
  if (i >= handles.size() || !handles[i].used) return nullptr;
  return &handles[i];
}

int UnixFiles::Add(OpenHandle h) {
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
void UnixFiles::Discard(OpenHandle& h) {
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
int UnixFiles::FollowLinks(std::string path, std::string* target, struct stat* st, bool* exists) {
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
std::string UnixFiles::IdentityOf(const OpenHandle& h) {
  if (!h.used) return "";
  if (h.mode == OpenMode::kCreate) return h.target;
  // The look-up saw every part of the name: no link to resolve.
  if (h.no_links) return h.path;
#ifdef __linux__
  // The kernel's name of the open file is that path in one call; a file that
  // lost its name meanwhile is " (deleted)" there, and is taken by its name.
  char proc[32], link[4096];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", h.fd);
  ssize_t n = readlink(proc, link, sizeof link);
  if (n > 0 && static_cast<size_t>(n) < sizeof link && link[0] == '/') {
    std::string_view kernel(link, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (kernel.size() <= kDeleted.size() || kernel.substr(kernel.size() - kDeleted.size()) != kDeleted)
      return std::string(kernel);
  }
#endif
  char* real = realpath(h.path.c_str(), nullptr);
  if (real == nullptr) return h.path;
  std::string result = real;
  std::free(real);
  return result;
}

// A temporary file next to `target`, created with `mode`; -1 and errno
// when the directory takes no new file.
int UnixFiles::CreateTemp(const std::string& dir, const std::string& base, mode_t mode,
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

int UnixFiles::OpenForCreate(const Lookup& found, int* handle) {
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
int UnixFiles::Commit(OpenHandle& h) {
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
  names.ForgetDirectory(h.dir);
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
int UnixFiles::CommitUpdate(OpenHandle& h) {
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
  names.ForgetDirectories();
  int dfd = fs->open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    fs->fsync(dfd);
    fs->close(dfd);
  }
  return done(0);
}

bool UnixFiles::WritePending(int fd, std::string_view data) {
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
int UnixFiles::OpenForUpdate(const std::string& path, int* handle) {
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

int UnixFiles::OpenFile(std::string_view name, OpenMode mode, int* handle) {
    if (HasWildcards(name)) return mode == OpenMode::kCreate ? kPathNotFound : kFileNotFound;
  Lookup l = names.Find(name, false);
  if (l.error == kPathNotFound) return kPathNotFound;
  if (mode == OpenMode::kCreate) return OpenForCreate(l, handle);

  if (l.error != 0) return l.error;
  if (l.type == DT_DIR) return kAccessDenied;
  if (mode == OpenMode::kUpdate) return OpenForUpdate(l.path(), handle);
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
  h.no_links = l.no_links;
  h.size = static_cast<uint64_t>(st.st_size);
  *handle = Add(std::move(h));
  return 0;
}

int UnixFiles::ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) {
  *got = 0;
  OpenHandle* h = Get(handle);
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

uint64_t UnixFiles::Remaining(int handle) {
  OpenHandle* h = Get(handle);
  if (h == nullptr || h->mode == OpenMode::kCreate) return 0;
  return h->size > h->position ? h->size - h->position : 0;
}

int UnixFiles::WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) {
  *written = 0;
  OpenHandle* h = Get(handle);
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

int UnixFiles::CloseFile(int handle) {
  OpenHandle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kCreate) return Commit(*h);
  if (h->mode == OpenMode::kUpdate) return CommitUpdate(*h);
  int fd = h->fd;
  *h = OpenHandle{};
  return ::close(fd) == 0 ? 0 : DosErrorOf(errno, kWriteFault);
}

std::string UnixFiles::FileIdentity(int handle) {
  OpenHandle* h = Get(handle);
  return h == nullptr ? "" : IdentityOf(*h);
}

int UnixFiles::FindFirst(std::string_view pattern) {
  UnixNameLookup& m = names;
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

}  // namespace kelvane
