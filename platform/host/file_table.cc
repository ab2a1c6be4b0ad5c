#include "platform/host/file_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kelvane {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Closes a file whose close commits nothing (read, locked and let go, or
// dropped before its save began): the system closes it even when the close
// fails, and the content it holds is the same either way, so there is
// nothing to report.
void LetGo(FileSystem& system, SystemFile file) { (void)system.Close(file); }

}  // namespace

bool IsTempName(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kMark = ".kv";
  if (name.size() != prefix.size() + kMark.size() + 6) return false;
  if (name.substr(0, prefix.size()) != prefix) return false;
  if (!SameLetters(name.substr(prefix.size(), kMark.size()), kMark)) return false;
  for (char c : name.substr(prefix.size() + kMark.size())) {
    c = Lower(c);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

FileTable::Handle* FileTable::Get(int handle) {
  if (handle < kFirstHandle) return nullptr;
  size_t i = static_cast<size_t>(handle - kFirstHandle);
  if (i >= handles_.size() || !handles_[i].used) return nullptr;
  return &handles_[i];
}

int FileTable::Add(Handle h) {
  h.used = true;
  for (size_t i = 0; i < handles_.size(); ++i) {
    if (!handles_[i].used) {
      handles_[i] = std::move(h);
      return static_cast<int>(i) + kFirstHandle;
    }
  }
  handles_.push_back(std::move(h));
  return static_cast<int>(handles_.size() - 1) + kFirstHandle;
}

// Drops a handle without committing: the file keeps its old content.
void FileTable::Discard(Handle& h) {
  if (!h.used) return;
  if (h.temp.file != kNoSystemFile || !h.temp.name.empty()) system_.Remove(h.temp);
  if (h.rewrite != kNoSystemFile) LetGo(system_, h.rewrite);
  if (h.opened.file != kNoSystemFile) LetGo(system_, h.opened.file);
  h = Handle{};
}

void FileTable::DiscardAll() {
  for (Handle& h : handles_) Discard(h);
}

// Step 2: the temporary, or the target opened to be rewritten in place.
int FileTable::BeginSave(Handle& h) {
  if (!h.target.linked) {
    // A name of its own among those a writer before us may have left; the
    // system's exclusive create settles a clash.
    const auto seed =
        static_cast<unsigned long>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".kv%06lx", (seed + 7919ul * ++temp_counter_) & 0xFFFFFFul);
      bool no_new_file = false;
      int error = system_.CreateTemp(h.target, suffix, &h.temp, &no_new_file);
      if (error == 0) return 0;
      if (error == kFileExists) continue;
      // The directory takes no new file, but the file itself may be written.
      if (no_new_file && h.target.exists) return system_.OpenToRewrite(h.target, h.opened.file, &h.rewrite);
      return error;
    }
    return kAccessDenied;  // every name taken
  }
  return system_.OpenToRewrite(h.target, h.opened.file, &h.rewrite);
}

// Writes all of `content` from the start; a write that makes no progress
// is a full disk.
int FileTable::WriteWhole(SystemFile file, std::string_view content) {
  uint64_t offset = 0;
  while (offset < content.size()) {
    size_t done = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(content.data()) + offset;
    if (int error = system_.Write(file, offset, data, content.size() - offset, &done); error != 0) return error;
    if (done == 0) return kDiskFull;
    offset += done;
  }
  return 0;
}

// Steps 3 to 6. The handle's files are all let go, whatever the result.
int FileTable::CommitSave(Handle& h) {
  const bool locked = h.opened.file != kNoSystemFile;
  if (h.rewrite != kNoSystemFile) {
    if (locked && !system_.NameHolds(h.target, h.opened.file)) return kAccessDenied;
    int error = WriteWhole(h.rewrite, h.pending);
    if (error == 0) error = system_.Truncate(h.rewrite, h.pending.size());
    if (error == 0) error = system_.Flush(h.rewrite);
    const SystemFile rewrite = h.rewrite;
    h.rewrite = kNoSystemFile;
    const int closed = system_.Close(rewrite);
    return error != 0 ? error : closed;
  }
  if (int error = WriteWhole(h.temp.file, h.pending); error != 0) return error;
  if (int error = system_.Flush(h.temp.file); error != 0) return error;
  if (int error = system_.Dress(h.target, h.temp); error != 0) return error;
  if (locked && !system_.NameHolds(h.target, h.opened.file)) return kAccessDenied;
  if (int error = system_.Replace(h.target, h.temp); error != 0) return error;
  system_.FlushDirectory(h.target);
  return 0;
}

// The lock of the file the name holds once the lock is taken: a writer
// before us may have put another file under the name meanwhile, and the
// lock of the file it replaced guards nothing.
int FileTable::OpenLocked(std::string_view name, OpenedFile* opened) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    OpenedFile o;
    if (int error = system_.OpenToLock(name, &o); error != 0) return error;
    int error = system_.Lock(&o);
    if (error == 0) error = system_.StillNamed(o);
    if (error == 0) {
      *opened = std::move(o);
      return 0;
    }
    LetGo(system_, o.file);
    // Replaced, or gone for a moment while it was: looked for again.
    if (error != kAccessDenied && error != kFileNotFound) return error;
  }
  return kLockViolation;
}

int FileTable::OpenFile(std::string_view name, OpenMode mode, int* handle) {
  system_.ForgetFailure();
  const int error = Open(name, mode, handle);
  if (error == 0) system_.ForgetFailure();  // a step that failed on the way was got round
  return error;
}

int FileTable::Open(std::string_view name, OpenMode mode, int* handle) {
  Handle h;
  h.mode = mode == OpenMode::kCreateAsWritten ? OpenMode::kCreate : mode;
  if (h.mode == OpenMode::kCreate) {
    const int error = mode == OpenMode::kCreate ? system_.FindTarget(name, &h.target)
                                                : system_.FindTargetAsWritten(name, &h.target);
    if (error != 0) return error;
    system_.RemoveAbandonedTemps(h.target);  // step 1
    if (int error = BeginSave(h); error != 0) {
      Discard(h);
      return error;
    }
  } else if (mode == OpenMode::kUpdate) {
    if (int error = OpenLocked(name, &h.opened); error != 0) return error;
    // Step 1, under the lock. A locked file whose place cannot be told
    // could not take its new content either: the update fails at once.
    SaveTarget target;
    if (int error = system_.TargetOfLocked(h.opened, &target); error != 0) {
      LetGo(system_, h.opened.file);
      return error;
    }
    system_.RemoveAbandonedTemps(target);
  } else {
    if (int error = system_.OpenExisting(name, mode, &h.opened); error != 0) return error;
  }
  *handle = Add(std::move(h));
  return 0;
}

int FileTable::ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) {
  *got = 0;
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kCreate) return kAccessDenied;
  // The size known from the open ends the loop, so that a file read whole
  // costs one call.
  while (*got < n) {
    size_t done = 0;
    if (int error = system_.Read(h->opened.file, h->position, buffer + *got, n - *got, &done); error != 0)
      return error;
    if (done == 0) break;
    *got += done;
    h->position += done;
    if (h->position >= h->opened.size) {
      h->opened.size = h->position;
      break;
    }
  }
  return 0;
}

uint64_t FileTable::Remaining(int handle) {
  Handle* h = Get(handle);
  if (h == nullptr || h->mode == OpenMode::kCreate) return 0;
  return h->opened.size > h->position ? h->opened.size - h->position : 0;
}

int FileTable::WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) {
  system_.ForgetFailure();
  *written = 0;
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kRead) return kAccessDenied;
  if (h->mode == OpenMode::kCreate || h->mode == OpenMode::kUpdate) {
    h->pending.append(reinterpret_cast<const char*>(data), n);
    h->wrote = true;
    *written = n;
    return 0;
  }
  // In place, at the position; short where the disk is full.
  while (*written < n) {
    size_t done = 0;
    if (int error = system_.Write(h->opened.file, h->position, data + *written, n - *written, &done); error != 0)
      return error;
    if (done == 0) break;
    *written += done;
    h->position += done;
  }
  h->opened.size = std::max(h->opened.size, h->position);
  return 0;
}

int FileTable::CloseFile(int handle) {
  system_.ForgetFailure();
  const int error = Close(handle);
  if (error == 0) system_.ForgetFailure();
  return error;
}

int FileTable::Close(int handle) {
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  int result = 0;
  if (h->mode == OpenMode::kCreate) {
    result = CommitSave(*h);
  } else if (h->mode == OpenMode::kUpdate && h->wrote) {
    // The lock goes with the close of the locked file, after the new
    // content is in place.
    result = system_.TargetOfLocked(h->opened, &h->target);
    if (result == 0) result = BeginSave(*h);
    if (result == 0) result = CommitSave(*h);
  } else {
    const SystemFile file = h->opened.file;
    h->opened.file = kNoSystemFile;
    result = system_.Close(file);
  }
  Discard(*h);
  return result;
}

int FileTable::DiscardFile(int handle) {
  Handle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  Discard(*h);
  return 0;
}

std::string FileTable::FileIdentity(int handle) {
  Handle* h = Get(handle);
  if (h == nullptr) return "";
  return h->mode == OpenMode::kCreate ? h->target.identity : system_.IdentityOf(h->opened);
}

}  // namespace kelvane
