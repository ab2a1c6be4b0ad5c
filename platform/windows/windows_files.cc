#include "platform/windows/windows_files.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/dos/dos_path.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_fs_faults.h"
#include "platform/windows/windows_names.h"

namespace kelvane {

namespace {

// --- The calls of a save, replaceable by a test ------------------------------

const WindowsFsOps kRealFsOps = {
    ::CreateFileW, ::WriteFile, ::FlushFileBuffers, ::CloseHandle,
    ::SetEndOfFile, ::SetFileAttributesW, ::MoveFileExW, ::DeleteFileW, ::ReplaceFileW,
};
const WindowsFsOps* fs = &kRealFsOps;

// The byte an update locks: far past any content, because a Windows lock is
// mandatory and one over the content would refuse every reader meanwhile.
constexpr DWORD kLockOffsetHigh = 0x40000000, kLockOffsetLow = 0;

constexpr int kFirstHandle = 5;  // after the five standard handles, as on DOS

}  // namespace

const WindowsFsOps& RealWindowsFsOps() { return kRealFsOps; }
void SetWindowsFsOps(const WindowsFsOps* ops) { fs = ops != nullptr ? ops : &kRealFsOps; }

void WindowsFiles::DiscardAll() {
  for (OpenHandle& h : handles_) Discard(h);
}

WindowsFiles::OpenHandle* WindowsFiles::Get(int handle) {
  if (handle < kFirstHandle) return nullptr;
  size_t i = static_cast<size_t>(handle - kFirstHandle);
  if (i >= handles_.size() || !handles_[i].used) return nullptr;
  return &handles_[i];
}

int WindowsFiles::Add(OpenHandle h) {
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

// Drops a handle without committing: a created file keeps its old content.
void WindowsFiles::Discard(OpenHandle& h) {
  if (!h.used) return;
  if (h.file != INVALID_HANDLE_VALUE) {
    if (h.mode == OpenMode::kCreate) {
      fs->CloseHandle(h.file);
    } else {
      CloseHandle(h.file);
    }
  }
  if (!h.temp.empty()) fs->DeleteFileW(h.temp.c_str());
  h = OpenHandle{};
}

int WindowsFiles::OpenForCreate(std::string_view name, int* handle) {
  std::wstring target = Wide(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  bool exists = GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data) != 0;
  if (!exists) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return DosErrorOfWindows(error, kAccessDenied);
  }
  OpenHandle h;
  h.mode = OpenMode::kCreate;
  if (exists) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kAccessDenied;
    // Checked here: a rename may replace a read-only file (wine lets it).
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return kAccessDenied;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      target = FinalPath(target);
    } else {
      // The name as the directory holds it, so that the replacement keeps
      // its letter case.
      WIN32_FIND_DATAW found;
      HANDLE f = FindFirstFileW(target.c_str(), &found);
      if (f != INVALID_HANDLE_VALUE) {
        FindClose(f);
        size_t cut = target.find_last_of(L"\\/:");
        target = (cut == std::wstring::npos ? L"" : target.substr(0, cut + 1)) + found.cFileName;
      }
    }
    h.attributes = data.dwFileAttributes &
                   (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  }
  h.target = target;
  h.identity = FinalNameOf(target);
  size_t cut = target.find_last_of(L"\\/:");
  std::wstring dir = cut == std::wstring::npos ? L"" : target.substr(0, cut + 1);
  std::wstring base = cut == std::wstring::npos ? target : target.substr(cut + 1);
  static unsigned counter = 0;
  DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[32];
    swprintf(suffix, std::size(suffix), L".kv%06lx", static_cast<unsigned long>((seed + 7919u * ++counter) & 0xFFFFFFu));
    std::wstring temp = dir + base + suffix;
    HANDLE f = fs->CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      h.file = f;
      h.temp = temp;
      break;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    if (!exists) return DosErrorOfWindows(error, kWriteFault);
    if (error != ERROR_ACCESS_DENIED && !IsDiskFullWindows(error)) return DosErrorOfWindows(error, kWriteFault);
    // The directory takes no new file, but the file itself may be written.
    f = fs->CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return DosErrorOfWindows(GetLastError(), kWriteFault);
    h.file = f;
    h.in_place = true;
    break;
  }
  if (h.file == INVALID_HANDLE_VALUE) return kAccessDenied;
  *handle = Add(std::move(h));
  return 0;
}

// Makes the written content the file's: 0, or a DOS error with the old
// content still in place.
int WindowsFiles::Commit(OpenHandle& h) {
  auto fail = [&](DWORD error) {
    Discard(h);
    return DosErrorOfWindows(error, kWriteFault);
  };
  if (h.failed) {
    Discard(h);
    return kWriteFault;
  }
  if (h.in_place) {
    std::string_view data = h.pending;
    while (!data.empty()) {
      DWORD written = 0;
      if (!fs->WriteFile(h.file, data.data(), static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20)), &written,
                       nullptr))
        return fail(GetLastError());
      data.remove_prefix(written);
    }
    if (!fs->SetEndOfFile(h.file) || !fs->FlushFileBuffers(h.file)) return fail(GetLastError());
    HANDLE f = h.file;
    h.file = INVALID_HANDLE_VALUE;
    if (!fs->CloseHandle(f)) return fail(GetLastError());
    h = OpenHandle{};
    return 0;
  }
  if (!fs->FlushFileBuffers(h.file)) return fail(GetLastError());
  HANDLE f = h.file;
  h.file = INVALID_HANDLE_VALUE;
  if (!fs->CloseHandle(f)) return fail(GetLastError());
  // The replaced file's attributes, without the temporary's own; a failure
  // would show the file hidden or not where it was not: no save.
  if (!fs->SetFileAttributesW(h.temp.c_str(), h.attributes != 0 ? h.attributes : FILE_ATTRIBUTE_NORMAL))
    return fail(GetLastError());
  // The rename reaches the disk before the call returns.
  if (!fs->MoveFileExW(h.temp.c_str(), h.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(GetLastError());
  h = OpenHandle{};
  return 0;
}

// Opens `path` for a read-modify-write: waits for its lock and makes sure
// that the file locked is still the one under the name (a writer before
// us may have replaced it while we waited).
int WindowsFiles::OpenForUpdate(const std::wstring& path, int* handle) {
  // Where replacing is not one step (wine unlinks, then renames), a name
  // that another writer is replacing is missing for a moment, also at our
  // first look: it is looked for again a little (0.1 s) before it counts as
  // gone. Only saves open for an update, so no start-up waits for this.
  int gone_checks = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND && ++gone_checks < 50) {
        Sleep(2);
        continue;
      }
      return NotFoundError(path);
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return kAccessDenied;
    // Read access only: the lock needs no more, and a reader that will not
    // share the file with a writer still gets in meanwhile.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND && ++gone_checks < 50) {
        Sleep(2);
        continue;
      }
      return DosErrorOfWindows(error, kGeneralFailure);
    }
    if (GetFileType(f) != FILE_TYPE_DISK) {
      CloseHandle(f);
      return kAccessDenied;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    at.Offset = kLockOffsetLow;
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the lock.
    if (!LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      CloseHandle(f);
      return kLockViolation;
    }
    FileKey key;
    bool missing = false;
    LARGE_INTEGER size;
    if (KeyOf(f, &key) && NameHolds(path, key, &missing) && GetFileSizeEx(f, &size)) {
      OpenHandle h;
      h.mode = OpenMode::kUpdate;
      h.file = f;
      h.size = static_cast<uint64_t>(size.QuadPart);
      *handle = Add(std::move(h));
      return 0;
    }
    CloseHandle(f);  // the lock goes with it
    if (missing && ++gone_checks >= 50) return kFileNotFound;
    if (missing) Sleep(2);
  }
  return kLockViolation;
}

// Commits an updated file while its lock is held (the lock goes with the
// close of the handle, after the new content is in place): 0, or a DOS
// error with the old content still there.
int WindowsFiles::CommitUpdate(OpenHandle& h) {
  const HANDLE locked = h.file;
  auto done = [&](int result) {
    if (!h.temp.empty()) fs->DeleteFileW(h.temp.c_str());
    CloseHandle(locked);
    h = OpenHandle{};
    return result;
  };
  auto fail = [&](DWORD error) { return done(DosErrorOfWindows(error, kWriteFault)); };
  if (h.failed) return done(kWriteFault);
  if (!h.wrote) return done(0);
  FileKey key;
  BY_HANDLE_FILE_INFORMATION info;
  if (!KeyOf(locked, &key) || !GetFileInformationByHandle(locked, &info)) return fail(GetLastError());
  const std::wstring target = FinalName(locked);
  if (target.empty()) return fail(GetLastError());
  HANDLE f = INVALID_HANDLE_VALUE;
  // A file with other links is rewritten in place, so that they all see
  // the new content.
  if (key.links == 1) {
    static unsigned counter = 0;
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    for (int attempt = 0; attempt < 100 && f == INVALID_HANDLE_VALUE; ++attempt) {
      wchar_t suffix[32];
      swprintf(suffix, std::size(suffix), L".kv%06lx",
               static_cast<unsigned long>((seed + 7919u * ++counter) & 0xFFFFFFu));
      std::wstring temp = target + suffix;
      f = fs->CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        h.temp = temp;
        break;
      }
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      // The directory takes no new file: in place, as below.
      if (error == ERROR_ACCESS_DENIED || IsDiskFullWindows(error)) break;
      return fail(error);
    }
  }
  if (f == INVALID_HANDLE_VALUE) {
    f = fs->CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return fail(GetLastError());
    FileKey opened;
    DWORD error = 0;
    if (!KeyOf(f, &opened) || !opened.same(key)) {
      fs->CloseHandle(f);
      return done(kAccessDenied);
    }
    std::string_view data = h.pending;
    while (error == 0 && !data.empty()) {
      DWORD written = 0;
      if (!fs->WriteFile(f, data.data(), static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20)), &written,
                         nullptr)) {
        error = GetLastError();
      } else if (written == 0) {
        error = ERROR_DISK_FULL;
      }
      data.remove_prefix(written);
    }
    if (error == 0 && (!fs->SetEndOfFile(f) || !fs->FlushFileBuffers(f))) error = GetLastError();
    if (!fs->CloseHandle(f) && error == 0) error = GetLastError();
    return error == 0 ? done(0) : fail(error);
  }
  std::string_view data = h.pending;
  while (!data.empty()) {
    DWORD written = 0;
    if (!fs->WriteFile(f, data.data(), static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20)), &written,
                       nullptr) ||
        written == 0) {
      DWORD error = written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError();
      fs->CloseHandle(f);
      return fail(error);
    }
    data.remove_prefix(written);
  }
  if (!fs->FlushFileBuffers(f)) {
    DWORD error = GetLastError();
    fs->CloseHandle(f);
    return fail(error);
  }
  if (!fs->CloseHandle(f)) return fail(GetLastError());
  const DWORD attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (!fs->SetFileAttributesW(h.temp.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL))
    return fail(GetLastError());
  // The name must still hold the locked file: a writer that takes no lock
  // may have put another there meanwhile.
  if (!NameHolds(target, key)) return done(kAccessDenied);
  if (!fs->MoveFileExW(h.temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    // A Windows that will not rename over a file still open (ours, which
    // holds the lock) replaces it with the call made for that; wine and
    // newer Windows take the rename.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return fail(error);
    if (!fs->ReplaceFileW(target.c_str(), h.temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                          nullptr))
      return fail(GetLastError());
  }
  h.temp.clear();
  return done(0);
}

int WindowsFiles::OpenFile(std::string_view name, OpenMode mode, int* handle) {
  if (HasWildcards(name)) return mode == OpenMode::kCreate ? kPathNotFound : kFileNotFound;
  if (mode == OpenMode::kCreate) return OpenForCreate(name, handle);
  std::wstring path = Wide(name);
  if (mode == OpenMode::kUpdate) return OpenForUpdate(path, handle);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NotFoundError(path);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kAccessDenied;
  if (mode == OpenMode::kReadWrite && (attributes & FILE_ATTRIBUTE_READONLY)) return kAccessDenied;
  DWORD access = mode == OpenMode::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE f = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return DosErrorOfWindows(GetLastError(), kGeneralFailure);
  LARGE_INTEGER size;
  if (GetFileType(f) != FILE_TYPE_DISK || !GetFileSizeEx(f, &size)) {
    CloseHandle(f);
    return kAccessDenied;
  }
  OpenHandle h;
  h.mode = mode;
  h.file = f;
  h.size = static_cast<uint64_t>(size.QuadPart);
  *handle = Add(std::move(h));
  return 0;
}

int WindowsFiles::ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) {
  *got = 0;
  OpenHandle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kCreate) return kAccessDenied;
  while (*got < n) {
    DWORD r = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(n - *got, 1 << 20));
    if (!::ReadFile(h->file, buffer + *got, want, &r, nullptr)) return DosErrorOfWindows(GetLastError(), kReadFault);
    if (r == 0) break;
    *got += r;
    h->position += r;
    if (h->position >= h->size) {
      h->size = h->position;
      break;
    }
  }
  return 0;
}

uint64_t WindowsFiles::Remaining(int handle) {
  OpenHandle* h = Get(handle);
  if (h == nullptr || h->mode == OpenMode::kCreate) return 0;
  return h->size > h->position ? h->size - h->position : 0;
}

int WindowsFiles::WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) {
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
  while (*written < n) {
    DWORD w = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(n - *written, 1 << 20));
    BOOL done = created ? fs->WriteFile(h->file, data + *written, want, &w, nullptr)
                        : ::WriteFile(h->file, data + *written, want, &w, nullptr);
    if (!done) {
      DWORD error = GetLastError();
      h->failed = created;
      if (IsDiskFullWindows(error)) break;
      return DosErrorOfWindows(error, kWriteFault);
    }
    if (w == 0) break;
    *written += w;
  }
  h->position += *written;
  h->size = std::max(h->size, h->position);
  return 0;
}

int WindowsFiles::CloseFile(int handle) {
  OpenHandle* h = Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kCreate) return Commit(*h);
  if (h->mode == OpenMode::kUpdate) return CommitUpdate(*h);
  HANDLE f = h->file;
  *h = OpenHandle{};
  return CloseHandle(f) ? 0 : DosErrorOfWindows(GetLastError(), kWriteFault);
}

std::string WindowsFiles::FileIdentity(int handle) {
  OpenHandle* h = Get(handle);
  if (h == nullptr) return "";
  if (h->mode == OpenMode::kCreate) return Narrow(h->identity);
  std::wstring name = FinalName(h->file);
  return Narrow(name);
}

// The search is the names' own: it shares their reading of a DOS pattern.
int WindowsFiles::FindFirst(std::string_view pattern) { return WindowsFindFirst(pattern); }

}  // namespace kelvane
