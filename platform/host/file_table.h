// The open files of a host and the one crash-safe save, over the few
// file-system steps each system gives (FileSystem). Host-free: the Unix,
// Windows and in-memory hosts all keep their open files here, so that the
// order of a save, its fault handling and the clean-up of what an earlier,
// killed save left are written once and tested on every host.
//
// A save (a kCreate file, or a kUpdate file with new content) keeps what is
// written in memory; its steps, in this order:
//   1. remove the temporary files that earlier runs left beside the target
//      and no writer holds any more (an update, once it holds the file's
//      lock), so that a killed save of any kind leaves none for long;
//   2. make a temporary file beside the target, held by this writer (a
//      created file: at the open, so that a directory that refuses it is
//      an open that fails); where the target has other links, which must
//      see the new content, or the directory takes no new file, open the
//      target to rewrite it in place instead;
//   3. at the close: write the content whole (a write that makes no
//      progress is a full disk) and flush it; in place, an update first
//      checks that the name still holds the locked file (as in 5), and
//      the file is cut to the new length, and the save is done;
//   4. give the temporary the replaced file's owner, mode and attributes;
//   5. an update: check that the name still holds the locked file (a
//      writer that takes no lock may have put another there);
//   6. put the temporary in place of the target, flush the directory.
// Any failure removes the temporary and leaves the old content whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace kelvane {

// A file a system holds open, by the system's own number for it.
using SystemFile = intptr_t;
constexpr SystemFile kNoSystemFile = -1;

// A file as FileSystem opened it.
struct OpenedFile {
  SystemFile file = kNoSystemFile;
  uint64_t size = 0;
  std::string name;         // the system's own name it was opened under
  bool plain_name = false;  // `name` is known to hold no link
};

// Where a save puts its content.
struct SaveTarget {
  std::string path;      // the system's own name of the file, links resolved
  std::string identity;  // what FileIdentity reports for it
  bool exists = false;
  bool linked = false;      // other links must see the new content: in place
  uint32_t attributes = 0;  // the replaced file's, for the system's own use
  uint32_t owner = 0, group = 0, mode = 0;
};

// A temporary file of a save, held by its writer until it is put in place
// or removed.
struct TempFile {
  SystemFile file = kNoSystemFile;
  std::string name;
};

// What one system gives the file table: each step of opening, reading,
// writing and saving, with a DOS error (0: done) as its result. Steps are
// never retried by the system; the table decides.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The system's own words for why the last step that failed did, for a
  // person (code page 437, starting with a capital); "" where it said none.
  // The file table forgets it as each open, write and close begins.
  const std::string& failure_reason() const { return failure_reason_; }
  void ForgetFailure() { failure_reason_.clear(); }

  // The DOS directory search (see HostFiles::FindFirst).
  [[nodiscard]] virtual int FindFirst(std::string_view pattern) = 0;
  // Opens an existing regular file by DOS name for kRead or kReadWrite,
  // never waiting on a device or a pipe.
  [[nodiscard]] virtual int OpenExisting(std::string_view name, OpenMode mode, OpenedFile* opened) = 0;
  // Opens an existing regular file by DOS name to take its lock, never
  // waiting on a device or a pipe.
  [[nodiscard]] virtual int OpenToLock(std::string_view name, OpenedFile* opened) = 0;
  // Takes the file's exclusive lock without waiting (it goes with Close):
  // 0, with the size as it then stands; kSharingViolation while another
  // program holds it; kLockViolation where it cannot be had at all.
  [[nodiscard]] virtual int Lock(OpenedFile* opened) = 0;
  // Whether the name the file was opened under still leads to it: 0;
  // kFileNotFound where it leads nowhere now; kAccessDenied where it leads
  // to another file.
  [[nodiscard]] virtual int StillNamed(const OpenedFile& opened) = 0;
  // Where a created file's content goes, by DOS name (the file may not
  // exist yet; a directory or other non-file is kAccessDenied).
  [[nodiscard]] virtual int FindTarget(std::string_view name, SaveTarget* target) = 0;
  // The same for kCreateAsWritten: each part of the name as written.
  [[nodiscard]] virtual int FindTargetAsWritten(std::string_view name, SaveTarget* target) {
    return FindTarget(name, target);
  }
  // Where the content of the locked file goes.
  [[nodiscard]] virtual int TargetOfLocked(const OpenedFile& locked, SaveTarget* target) = 0;
  // What FileIdentity reports for an open file.
  virtual std::string IdentityOf(const OpenedFile& opened) = 0;
  // The host's own name of the file a DOS name leads to (see
  // HostFiles::HostPath).
  virtual std::string HostPath(std::string_view name) = 0;
  // See HostFiles::HidesByName.
  virtual bool HidesByName(std::string_view /*name*/) { return false; }

  // One read or write at `offset`: *done bytes (0 at the end of the file;
  // for a write, 0 is a full disk).
  [[nodiscard]] virtual int Read(SystemFile file, uint64_t offset, uint8_t* buffer, size_t n, size_t* done) = 0;
  [[nodiscard]] virtual int Write(SystemFile file, uint64_t offset, const uint8_t* data, size_t n,
                                  size_t* done) = 0;
  [[nodiscard]] virtual int Truncate(SystemFile file, uint64_t size) = 0;
  [[nodiscard]] virtual int Flush(SystemFile file) = 0;
  // Closes a file this system opened; it is closed even when this fails.
  [[nodiscard]] virtual int Close(SystemFile file) = 0;

  // Makes the temporary file `.NAME<suffix>` (or the system's own hidden
  // form of it) beside the target, held by this writer: kFileExists when
  // the name is taken. *no_new_file when the directory takes no new file.
  [[nodiscard]] virtual int CreateTemp(const SaveTarget& target, std::string_view suffix, TempFile* temp,
                                       bool* no_new_file) = 0;
  // Opens the target to write it in place (`locked`: the locked file, when
  // there is one, which the open must reach).
  [[nodiscard]] virtual int OpenToRewrite(const SaveTarget& target, SystemFile locked, SystemFile* file) = 0;
  // Gives the temporary the replaced file's owner, mode and attributes
  // (where it may be set).
  [[nodiscard]] virtual int Dress(const SaveTarget& target, const TempFile& temp) = 0;
  // Whether the target's name still leads to the locked file.
  [[nodiscard]] virtual bool NameHolds(const SaveTarget& target, SystemFile locked) = 0;
  // Puts the temporary in place of the target: 0 when the name holds the
  // new content, and `temp` is then cleared. On a failure what is left of
  // it stays in `temp`, for Remove.
  [[nodiscard]] virtual int Replace(const SaveTarget& target, TempFile& temp) = 0;
  // Makes the replacement last through a crash; what fails here fails no
  // save (the new content is in place).
  virtual void FlushDirectory(const SaveTarget& target) = 0;
  // Closes (where it is open) and removes a temporary that is not to be
  // used; `temp` is cleared.
  virtual void Remove(TempFile& temp) = 0;
  // Removes every temporary file of a save of the target that a writer
  // made and holds no more (it ended without finishing its save); never one
  // that a live writer still holds.
  virtual void RemoveAbandonedTemps(const SaveTarget& target) = 0;

 protected:
  // A step that failed notes why here.
  void NoteFailure(std::string reason) { failure_reason_ = std::move(reason); }

 private:
  std::string failure_reason_;
};

// Whether `name` is the name of a temporary file of a save of the file
// `base`: `prefix` (the system's form of `base`: ".WORK.KVC" or "WORK.KVC")
// followed by the suffix a save gives it, ".kv" and six hex digits (in
// either letter case, for systems that upper-case names). The prefix must
// match exactly: where case tells files apart, another file's temporaries
// are not this one's.
bool IsTempName(std::string_view name, std::string_view prefix);

constexpr int kFirstHandle = 5;  // after the five standard handles, as on DOS

// The file calls of HostFiles over one FileSystem: the handles, their
// reads and writes, and the commit of a save at the close. `system` must
// outlive it.
class FileTable : public HostFiles {
 public:
  explicit FileTable(FileSystem& system) : system_(system) {}
  ~FileTable() override { DiscardAll(); }
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  int FindFirst(std::string_view pattern) override { return system_.FindFirst(pattern); }
  int OpenFile(std::string_view name, OpenMode mode, int* handle) override;
  int ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) override;
  uint64_t Remaining(int handle) override;
  int WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) override;
  int CloseFile(int handle) override;
  int DiscardFile(int handle) override;
  std::string FileIdentity(int handle) override;
  std::string HostPath(std::string_view dos_name) override { return system_.HostPath(dos_name); }
  bool HidesByName(std::string_view dos_name) override { return system_.HidesByName(dos_name); }
  std::string FailureReason() override { return system_.failure_reason(); }
  // Drops every open file without committing: each keeps its old content,
  // and no temporary is left.
  void DiscardAll();
  // The steps the table runs on.
  FileSystem& file_system() { return system_; }

 private:
  // One open file. A save's target and its temporary (or, in place, the
  // target opened to be rewritten) come with step 2 of the save.
  struct Handle {
    bool used = false;
    OpenMode mode = OpenMode::kRead;
    OpenedFile opened;  // kRead, kReadWrite, kUpdate (the locked file)
    uint64_t position = 0;
    bool wrote = false;   // a save has content to commit
    std::string pending;  // a save's new content
    SaveTarget target;
    TempFile temp;
    SystemFile rewrite = kNoSystemFile;
  };

  // OpenFile and CloseFile, but for the failure reason kept.
  int Open(std::string_view name, OpenMode mode, int* handle);
  int Close(int handle);
  int OpenLocked(std::string_view name, OpenedFile* opened);
  Handle* Get(int handle);
  int Add(Handle h);
  void Discard(Handle& h);
  int BeginSave(Handle& h);
  int CommitSave(Handle& h);
  int WriteWhole(SystemFile file, std::string_view content);

  FileSystem& system_;
  std::vector<Handle> handles_;
  unsigned temp_counter_ = 0;
};

}  // namespace kelvane
