// The files of the Unix host: the steps of the file table's save (a
// temporary file renamed into place, or the old content rewritten in place
// where that cannot be), the lock of an update, the directory search.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/file_table.h"
#include "platform/host/host.h"
#include "platform/unix/unix_lookup.h"

namespace kelvane {

// The file-system steps of the Unix host, for the file table. A temporary
// file of a save is `.NAME.kvXXXXXX` beside the file, and its writer holds
// its flock from the moment it makes it until it is renamed into place or
// removed; the kernel drops that lock when the writer ends, however it
// ends, so a temporary whose lock can be taken is one that no writer uses.
// `names` must outlive it.
class UnixFileSystem : public FileSystem {
 public:
  explicit UnixFileSystem(UnixNameLookup& names) : names_(names) {}

  int FindFirst(std::string_view pattern) override;
  int OpenExisting(std::string_view name, OpenMode mode, OpenedFile* opened) override;
  int OpenToLock(std::string_view name, OpenedFile* opened) override;
  int Lock(OpenedFile* opened) override;
  int StillNamed(const OpenedFile& opened) override;
  int FindTarget(std::string_view name, SaveTarget* target) override;
  int FindTargetAsWritten(std::string_view name, SaveTarget* target) override;
  int TargetOfLocked(const OpenedFile& locked, SaveTarget* target) override;
  std::string IdentityOf(const OpenedFile& opened) override;
  std::string HostPath(std::string_view name) override;
  bool HidesByName(std::string_view name) override;
  int Read(SystemFile file, uint64_t offset, uint8_t* buffer, size_t n, size_t* done) override;
  int Write(SystemFile file, uint64_t offset, const uint8_t* data, size_t n, size_t* done) override;
  int Truncate(SystemFile file, uint64_t size) override;
  int Flush(SystemFile file) override;
  int Close(SystemFile file) override;
  int CreateTemp(const SaveTarget& target, std::string_view suffix, TempFile* temp, bool* no_new_file) override;
  int OpenToRewrite(const SaveTarget& target, SystemFile locked, SystemFile* file) override;
  int Dress(const SaveTarget& target, const TempFile& temp) override;
  bool NameHolds(const SaveTarget& target, SystemFile locked) override;
  int Replace(const SaveTarget& target, TempFile& temp) override;
  void FlushDirectory(const SaveTarget& target) override;
  void Remove(TempFile& temp) override;
  void RemoveAbandonedTemps(const SaveTarget& target) override;

  // Follows symbolic links from `path` to the file that holds the content,
  // as the kernel does: 0 with *target (its directory free of links, and
  // *st when it exists), else a DOS error.
  static int FollowLinks(std::string path, std::string* target, struct stat* st, bool* exists);

  // The folder the host presents as the program's own where that is the
  // user's configuration folder (else ""): made, with its parents, when a
  // file is first created in it.
  std::string own_folder;

 private:
  // Notes the system's words for `error` (an errno value) and returns it as
  // a DOS error, `other` where DOS has none.
  int Failed(int error, int other);
  // The lookup of a name for opening it; 0 and *path, else the DOS error.
  int Existing(std::string_view name, std::string* path, bool* no_links);
  // The host path of a DOS name with each part as the host writes it, no
  // entry looked up; false for a name that can lead nowhere (another drive).
  bool AsWritten(std::string_view dos_name, std::string* path);
  // A save's target at the host path `path` (links followed).
  int TargetAtPath(const std::string& path, SaveTarget* target);

  UnixNameLookup& names_;
};

namespace unix_files_detail {
struct WithSystem {
  explicit WithSystem(UnixNameLookup& names) : system(names) {}
  UnixFileSystem system;
};
}  // namespace unix_files_detail

// The files part of the Unix host: the open files and the save of the file
// table over this system's steps, and the directory search.
class UnixFiles : private unix_files_detail::WithSystem, public FileTable {
 public:
  explicit UnixFiles(UnixNameLookup& names)
      : WithSystem(names), FileTable(system), own_folder(system.own_folder) {}
  std::string& own_folder;  // see UnixFileSystem::own_folder
};

}  // namespace kelvane
