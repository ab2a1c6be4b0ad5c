// The file-system calls of the Unix host's save, which a test can make fail.
// Gathered so that a test can fail any one of them and check that the old
// content survives. Not for the program itself: it always runs on the real
// calls.
#pragma once

#include <sys/types.h>

namespace kelvane {

// Each call has the meaning and the result convention (-1 with errno set) of
// the POSIX call of the same name.
struct UnixFsOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*pwrite)(int fd, const void* data, size_t n, off_t offset);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*ftruncate)(int fd, off_t length);
};

// The real calls.
const UnixFsOps& RealUnixFsOps();

// Makes every UnixHost save through `ops` from now on; nullptr puts the real
// calls back. `ops` must outlive its use.
void SetUnixFsOps(const UnixFsOps* ops);

}  // namespace kelvane
