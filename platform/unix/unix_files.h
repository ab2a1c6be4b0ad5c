// The files of the Unix host: open handles, and the crash-safe save of a
// created or updated file (a temporary file renamed into place, or the old
// content rewritten in place where that cannot be), with the lock of an
// update.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/host.h"
#include "platform/unix/unix_lookup.h"

namespace kelvane {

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
  bool no_links = false;  // `path` is known to hold no symbolic link
  std::string target, temp, dir;
  std::string pending;
};

constexpr int kFirstHandle = 5;  // after the five standard handles, as on DOS

// The files part of the Unix host: the directory search and the open files,
// each call as HostFiles has it (see platform/dos/host.h). `names` must
// outlive it.
struct UnixFiles : public HostFiles {
  explicit UnixFiles(UnixNameLookup& n) : names(n) {}
  ~UnixFiles() override { DiscardAll(); }
  UnixFiles(const UnixFiles&) = delete;
  UnixFiles& operator=(const UnixFiles&) = delete;

  int FindFirst(std::string_view pattern) override;
  int OpenFile(std::string_view name, OpenMode mode, int* handle) override;
  int ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) override;
  uint64_t Remaining(int handle) override;
  int WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) override;
  int CloseFile(int handle) override;
  std::string FileIdentity(int handle) override;
  // Drops every open file without committing: each keeps its old content.
  void DiscardAll();

  OpenHandle* Get(int handle);
  int Add(OpenHandle h);
  void Discard(OpenHandle& h);
  static int FollowLinks(std::string path, std::string* target, struct stat* st, bool* exists);
  static std::string IdentityOf(const OpenHandle& h);
  static int CreateTemp(const std::string& dir, const std::string& base, mode_t mode, std::string* temp);
  int OpenForCreate(const Lookup& found, int* handle);
  int Commit(OpenHandle& h);
  int CommitUpdate(OpenHandle& h);
  static bool WritePending(int fd, std::string_view data);
  int OpenForUpdate(const std::string& path, int* handle);

  UnixNameLookup& names;
  std::vector<OpenHandle> handles;
};

}  // namespace kelvane
