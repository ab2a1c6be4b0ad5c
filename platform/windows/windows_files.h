// Files on Windows: the steps of the file table's save (a hidden temporary
// renamed over the old file, or the old content rewritten in place where
// that cannot be), the lock of an update, the directory search.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/file_table.h"
#include "platform/host/host.h"

namespace kelvane {

// The file-system steps of the Windows host, for the file table. A
// temporary file of a save is the hidden `NAME.kvXXXXXX` beside the file,
// which its writer holds open without sharing it until it is put in place:
// the system lets no one delete a file so held, and closes the writer's
// handles when it ends, however it ends, so a temporary that can be
// deleted is one that no writer holds. The rename needs the temporary
// closed first: for that moment only the file's own lock keeps the
// clean-up away, which an update holds; a created file's save that loses
// its temporary then fails, the old content whole.
class WindowsFileSystem : public FileSystem {
 public:
  int FindFirst(std::string_view pattern) override;
  int OpenExisting(std::string_view name, OpenMode mode, OpenedFile* opened) override;
  int OpenToLock(std::string_view name, OpenedFile* opened) override;
  int Lock(OpenedFile* opened) override;
  int StillNamed(const OpenedFile& opened) override;
  int FindTarget(std::string_view name, SaveTarget* target) override;
  int TargetOfLocked(const OpenedFile& locked, SaveTarget* target) override;
  std::string IdentityOf(const OpenedFile& opened) override;
  std::string HostPath(std::string_view name) override;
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

 private:
  // kAccessDenied for a file with the read-only attribute, saying so.
  int ReadOnly();
};

namespace windows_files_detail {
struct WithSystem {
  WindowsFileSystem system;
};
}  // namespace windows_files_detail

// The files part of the Windows host: the open files and the save of the
// file table over this system's steps, and the directory search.
class WindowsFiles : private windows_files_detail::WithSystem, public FileTable {
 public:
  WindowsFiles() : FileTable(system) {}
};

}  // namespace kelvane
