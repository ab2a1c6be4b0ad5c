#include "platform/unix/unix_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/dos/dos_path.h"
#include "platform/unix/unix_errors.h"
#include "platform/unix/unix_home.h"

namespace kelvane {

namespace {

// Past a file-size limit a write must fail with EFBIG, reported as a full
// disk, instead of the signal ending the program mid-save. Held only around
// the writes: elsewhere, and for the backup program, SIGXFSZ keeps its
// disposition.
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

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The save's target named `path`, with what is kept of the file there when
// `st` is given: other links (then rewritten in place), owner and mode.
SaveTarget TargetAt(const std::string& path, const struct stat* st) {
  SaveTarget target;
  target.path = path;
  target.identity = path;
  if (st != nullptr) {
    target.exists = true;
    target.linked = st->st_nlink > 1;
    target.owner = st->st_uid;
    target.group = st->st_gid;
    target.mode = st->st_mode;
  }
  return target;
}

int Fd(SystemFile file) { return static_cast<int>(file); }

// ".NAME" for the host path ".../NAME": the start of its temporaries' names.
std::string HiddenBase(const std::string& path) {
  std::string hidden = ".";
  hidden.append(path, path.find_last_of('/') + 1, std::string::npos);
  return hidden;
}

}  // namespace

int UnixFileSystem::FollowLinks(std::string path, std::string* target, struct stat* st, bool* exists) {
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

int UnixFileSystem::Failed(int error, int other) {
  NoteFailure(strerror(error));
  return DosErrorOf(error, other);
}

int UnixFileSystem::Existing(std::string_view name, std::string* path, bool* no_links) {
  if (HasWildcards(name)) return kFileNotFound;
  Lookup l = names_.Find(name, false);
  if (l.error != 0) return l.error;
  if (l.type == DT_DIR) return kAccessDenied;
  *path = l.path();
  *no_links = l.no_links;
  return 0;
}

int UnixFileSystem::OpenExisting(std::string_view name, OpenMode mode, OpenedFile* opened) {
  std::string path;
  bool no_links = false;
  if (int error = Existing(name, &path, &no_links); error != 0) return error;
  // Without waiting: a pipe or a device is refused below, never waited on.
  int fd = ::open(path.c_str(), (mode == OpenMode::kRead ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    const int dos = Failed(error, kGeneralFailure);
    if (mode != OpenMode::kRead && (error == EACCES || error == EPERM || error == EROFS) &&
        access(path.c_str(), R_OK) == 0)
      NoteFailure(std::string(strerror(error)) + ": the file may be read, but not written");
    return dos;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  *opened = OpenedFile{fd, static_cast<uint64_t>(st.st_size), path, no_links};
  return 0;
}

int UnixFileSystem::OpenToLock(std::string_view name, OpenedFile* opened) {
  return OpenExisting(name, OpenMode::kReadWrite, opened);
}

int UnixFileSystem::Lock(OpenedFile* opened) {
  const int fd = Fd(opened->file);
  int locked;
  while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return kSharingViolation;
    return error == EBADF || error == EINVAL || error == ENOLCK || error == EOPNOTSUPP
               ? kLockViolation
               : DosErrorOf(error, kLockViolation);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return Failed(errno, kLockViolation);
  opened->size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int UnixFileSystem::StillNamed(const OpenedFile& opened) {
  struct stat held, named;
  if (fstat(Fd(opened.file), &held) != 0) return Failed(errno, kLockViolation);
  if (stat(opened.name.c_str(), &named) != 0)
    return errno == ENOENT ? kFileNotFound : Failed(errno, kLockViolation);
  return SameFile(held, named) ? 0 : kAccessDenied;
}

int UnixFileSystem::FindTarget(std::string_view name, SaveTarget* target) {
  if (HasWildcards(name)) return kPathNotFound;
  Lookup found = names_.Find(name, false);
  int folder_error = 0;
  if (found.error == kPathNotFound && MakeOwnFolderFor(names_, own_folder, name, &folder_error))
    found = names_.Find(name, false);
  if (folder_error != 0)
    NoteFailure("Cannot make the folder " + names_.Dos(own_folder) + ": " + strerror(folder_error));
  if (found.error == kPathNotFound) return kPathNotFound;
  if (found.error == 0 && found.type == DT_DIR) return kAccessDenied;
  return TargetAtPath(found.path(), target);
}

int UnixFileSystem::FindTargetAsWritten(std::string_view name, SaveTarget* target) {
  std::string path;
  if (HasWildcards(name) || !AsWritten(name, &path)) return kPathNotFound;
  return TargetAtPath(path, target);
}

int UnixFileSystem::TargetAtPath(const std::string& at, SaveTarget* target) {
  struct stat st;
  bool exists = false;
  std::string path;
  if (int r = FollowLinks(at, &path, &st, &exists); r != 0) return r;
  if (exists && !S_ISREG(st.st_mode)) return kAccessDenied;
  if (exists && access(path.c_str(), W_OK) != 0) return Failed(errno, kAccessDenied);
  *target = TargetAt(path, exists ? &st : nullptr);
  return 0;
}

bool UnixFileSystem::AsWritten(std::string_view dos_name, std::string* path) {
  DosPath dos;
  if (!names_.ToDos(dos_name, &dos) || dos.drive != 'C') return false;
  path->clear();
  for (const std::string& part : dos.parts) {
    std::string host;
    if (!names_.Host(part, &host)) host = part;
    (*path += '/') += host;
  }
  if (path->empty()) path->assign(1, '/');
  return true;
}

int UnixFileSystem::TargetOfLocked(const OpenedFile& locked, SaveTarget* target) {
  struct stat st;
  if (fstat(Fd(locked.file), &st) != 0) return Failed(errno, kWriteFault);
  // A file that lost its name (0 links) goes through a temporary, whose
  // name check then fails.
  *target = TargetAt(IdentityOf(locked), &st);
  return 0;
}

// The host path whose content the file holds, every link resolved: taken
// from the name it was opened under, so that a file replaced under that
// name by a rename is still the same file.
std::string UnixFileSystem::HostPath(std::string_view dos_name) {
  // The file the look-up finds (a program by the .EXE rule too, as the
  // directory search finds it), or where it would put a new one.
  const Lookup found = names_.Find(dos_name, true);
  std::string path;
  if (found.error == 0 || found.error == kFileNotFound) {
    path = found.path();
  } else if (!AsWritten(dos_name, &path)) {
    return "";
  }
  auto resolved = [](const std::string& name) -> std::optional<std::string> {
    char* real = realpath(name.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string result = real;
    std::free(real);
    return result;
  };
  if (auto whole = resolved(path)) return *whole;
  if (auto dir = resolved(HostDirOf(path))) return JoinHost(*dir, path.substr(path.find_last_of('/') + 1));
  return NormalizeHost(path);
}

bool UnixFileSystem::HidesByName(std::string_view dos_name) {
  std::string path;
  return AsWritten(dos_name, &path) && UnixNameLookup::IsHidden(path.substr(path.find_last_of('/') + 1));
}

std::string UnixFileSystem::IdentityOf(const OpenedFile& opened) {
  // The look-up saw every part of the name: no link to resolve.
  if (opened.plain_name) return opened.name;
#ifdef __linux__
  // The kernel's name of the open file is that path in one call; a file that
  // lost its name meanwhile is " (deleted)" there, and is taken by its name.
  char proc[32], link[4096];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", Fd(opened.file));
  ssize_t n = readlink(proc, link, sizeof link);
  if (n > 0 && static_cast<size_t>(n) < sizeof link && link[0] == '/') {
    std::string_view kernel(link, static_cast<size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (kernel.size() <= kDeleted.size() || kernel.substr(kernel.size() - kDeleted.size()) != kDeleted)
      return std::string(kernel);
  }
#endif
  char* real = realpath(opened.name.c_str(), nullptr);
  if (real == nullptr) return opened.name;
  std::string result = real;
  std::free(real);
  return result;
}

int UnixFileSystem::Read(SystemFile file, uint64_t offset, uint8_t* buffer, size_t n, size_t* done) {
  ssize_t r;
  while ((r = ::pread(Fd(file), buffer, n, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
  }
  if (r < 0) return Failed(errno, kReadFault);
  *done = static_cast<size_t>(r);
  return 0;
}

int UnixFileSystem::Write(SystemFile file, uint64_t offset, const uint8_t* data, size_t n, size_t* done) {
  *done = 0;
  FileSizeSignalIgnored no_size_signal;
  ssize_t r;
  while ((r = ::pwrite(Fd(file), data, n, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
  }
  if (r < 0) return IsDiskFull(errno) ? (NoteFailure(strerror(errno)), 0) : Failed(errno, kWriteFault);
  *done = static_cast<size_t>(r);
  return 0;
}

int UnixFileSystem::Truncate(SystemFile file, uint64_t size) {
  return ::ftruncate(Fd(file), static_cast<off_t>(size)) == 0 ? 0 : Failed(errno, kWriteFault);
}

int UnixFileSystem::Flush(SystemFile file) { return ::fsync(Fd(file)) == 0 ? 0 : Failed(errno, kWriteFault); }

int UnixFileSystem::Close(SystemFile file) { return ::close(Fd(file)) == 0 ? 0 : Failed(errno, kWriteFault); }

int UnixFileSystem::CreateTemp(const SaveTarget& target, std::string_view suffix, TempFile* temp,
                               bool* no_new_file) {
  *no_new_file = false;
  const std::string dir = HostDirOf(target.path);
  const std::string name = JoinHost(dir, HiddenBase(target.path) + std::string(suffix));
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, target.exists ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST) return kFileExists;
    *no_new_file = TakesNoNewFile(errno);
    return errno == ENOENT ? kPathNotFound : Failed(errno, kWriteFault);
  }
  // Held from now on. A clean-up that came between the create and the lock
  // took it for abandoned: the name is given up to it.
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  struct stat mine, named;
  const bool known = !taken && fstat(fd, &mine) == 0;
  const int looked = taken || lstat(name.c_str(), &named) == 0 ? 0 : errno;
  if (taken || !known || looked != 0 || !SameFile(mine, named)) {
    // Where it cannot be told whether the name still holds ours, it is
    // removed all the same: at worst it was another writer's, whose save
    // then fails whole.
    if (!taken && looked != ENOENT && (!known || looked != 0)) ::unlink(name.c_str());
    ::close(fd);
    return kFileExists;
  }
  *temp = TempFile{fd, name};
  return 0;
}

int UnixFileSystem::OpenToRewrite(const SaveTarget& target, SystemFile locked, SystemFile* file) {
  int fd = locked != kNoSystemFile ? fcntl(Fd(locked), F_DUPFD_CLOEXEC, 0)
                                   : ::open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return Failed(errno, kWriteFault);
  *file = fd;
  return 0;
}

int UnixFileSystem::Dress(const SaveTarget& target, const TempFile& temp) {
  if (!target.exists) return 0;
  // The owner where we may set it, then the mode (after the owner, which
  // would clear set-id bits).
  const int fd = Fd(temp.file);
  if (::fchown(fd, target.owner, target.group) != 0) ::fchown(fd, static_cast<uid_t>(-1), target.group);
  return ::fchmod(fd, target.mode & 07777) == 0 ? 0 : Failed(errno, kWriteFault);
}

bool UnixFileSystem::NameHolds(const SaveTarget& target, SystemFile locked) {
  struct stat held, named;
  return fstat(Fd(locked), &held) == 0 && lstat(target.path.c_str(), &named) == 0 && SameFile(held, named);
}

int UnixFileSystem::Replace(const SaveTarget& target, TempFile& temp) {
  if (::rename(temp.name.c_str(), target.path.c_str()) != 0) return Failed(errno, kWriteFault);
  names_.ForgetDirectories();
  // Its content reached the disk before the rename; the lock goes with it.
  ::close(Fd(temp.file));
  temp = TempFile{};
  return 0;
}

// The rename should reach the disk, or a crash may bring the old name back;
// but the new content is in place now, so a directory that cannot be opened
// or flushed (one without read permission) is no failure.
void UnixFileSystem::FlushDirectory(const SaveTarget& target) {
  int dfd = ::open(HostDirOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void UnixFileSystem::Remove(TempFile& temp) {
  // Removed while still held, so that no clean-up takes it meanwhile.
  if (!temp.name.empty()) ::unlink(temp.name.c_str());
  if (temp.file != kNoSystemFile) ::close(Fd(temp.file));
  temp = TempFile{};
}

void UnixFileSystem::RemoveAbandonedTemps(const SaveTarget& target) {
  const std::string& path = target.path;
  const std::string dir = HostDirOf(path);
  const std::string prefix = HiddenBase(path);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> candidates;
  while (struct dirent* e = readdir(d))
    if (IsTempName(e->d_name, prefix)) candidates.push_back(JoinHost(dir, e->d_name));
  closedir(d);
  for (const std::string& path : candidates) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held, named;
    // Its lock free: no writer holds it, and none can take it up again.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && SameFile(held, named))
      ::unlink(path.c_str());
    ::close(fd);
  }
}

int UnixFileSystem::FindFirst(std::string_view pattern) { return names_.Search(pattern); }

}  // namespace kelvane
