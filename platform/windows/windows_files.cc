#include "platform/windows/windows_files.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/dos/dos_path.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_names.h"

namespace kelvane {

namespace {

// The byte an update locks: far past any content, because a Windows lock is
// mandatory and one over the content would refuse every reader meanwhile.
constexpr DWORD kLockOffsetHigh = 0x40000000, kLockOffsetLow = 0;

HANDLE Handle(SystemFile file) { return reinterpret_cast<HANDLE>(file); }
SystemFile FileOf(HANDLE h) { return reinterpret_cast<SystemFile>(h); }

// The attributes a replacement takes over from the file it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

int WindowsFileSystem::FindFirst(std::string_view pattern) { return WindowsFindFirst(pattern); }

int WindowsFileSystem::ReadOnly() {
  NoteFailure("The file is read-only");
  return kAccessDenied;
}

int WindowsFileSystem::OpenExisting(std::string_view name, OpenMode mode, OpenedFile* opened) {
  if (HasWildcards(name)) return kFileNotFound;
  std::wstring path = WideName(name);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NotFoundError(path);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kAccessDenied;
  if (mode == OpenMode::kReadWrite && (attributes & FILE_ATTRIBUTE_READONLY)) return ReadOnly();
  DWORD access = mode == OpenMode::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE f = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return DosErrorOfWindows(GetLastError(), kGeneralFailure);
  LARGE_INTEGER size;
  if (GetFileType(f) != FILE_TYPE_DISK || !GetFileSizeEx(f, &size)) {
    CloseHandle(f);
    return kAccessDenied;
  }
  *opened = OpenedFile{FileOf(f), static_cast<uint64_t>(size.QuadPart), std::string(name), false};
  return 0;
}

int WindowsFileSystem::OpenToLock(std::string_view name, OpenedFile* opened) {
  if (HasWildcards(name)) return kFileNotFound;
  const std::wstring path = WideName(name);
  // Where replacing is not one step (wine unlinks, then renames), a name
  // that another writer is replacing is missing for a moment, also at our
  // first look: it is looked for again a little (0.1 s) before it counts as
  // gone. Only saves open for an update, so no start-up waits for this.
  for (int gone_checks = 0;; ++gone_checks) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
    HANDLE f = INVALID_HANDLE_VALUE;
    if (error == 0) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kAccessDenied;
      if (attributes & FILE_ATTRIBUTE_READONLY) return ReadOnly();
      // Read access only: the lock needs no more, and a reader that will not
      // share the file with a writer still gets in meanwhile.
      f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f == INVALID_HANDLE_VALUE) error = GetLastError();
    }
    if (error == ERROR_FILE_NOT_FOUND && gone_checks < 50) {
      Sleep(2);
      continue;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) return NotFoundError(path);
    if (f == INVALID_HANDLE_VALUE) return DosErrorOfWindows(error, kGeneralFailure);
    if (GetFileType(f) != FILE_TYPE_DISK) {
      CloseHandle(f);
      return kAccessDenied;
    }
    *opened = OpenedFile{FileOf(f), 0, std::string(name), false};
    return 0;
  }
}

int WindowsFileSystem::Lock(OpenedFile* opened) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  at.Offset = kLockOffsetLow;
  if (!LockFileEx(Handle(opened->file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? kSharingViolation : kLockViolation;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle(opened->file), &size)) return DosErrorOfWindows(GetLastError(), kLockViolation);
  opened->size = static_cast<uint64_t>(size.QuadPart);
  return 0;
}

int WindowsFileSystem::StillNamed(const OpenedFile& opened) {
  FileKey key;
  bool missing = false;
  if (!KeyOf(Handle(opened.file), &key)) return DosErrorOfWindows(GetLastError(), kLockViolation);
  if (kelvane::NameHolds(WideName(opened.name), key, &missing)) return 0;
  return missing ? kFileNotFound : kAccessDenied;
}

int WindowsFileSystem::FindTarget(std::string_view name, SaveTarget* target) {
  if (HasWildcards(name)) return kPathNotFound;
  std::wstring path = WideName(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  const bool exists = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
  if (!exists) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return DosErrorOfWindows(error, kAccessDenied);
  }
  *target = SaveTarget{};
  target->exists = exists;
  if (exists) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kAccessDenied;
    // Checked here: a rename may replace a read-only file (wine lets it).
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return ReadOnly();
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      path = FinalPath(path);
    } else {
      // The name as the directory holds it, so that the replacement keeps
      // its letter case.
      WIN32_FIND_DATAW found;
      HANDLE f = FindFirstFileW(path.c_str(), &found);
      if (f != INVALID_HANDLE_VALUE) {
        FindClose(f);
        size_t cut = path.find_last_of(L"\\/:");
        path = (cut == std::wstring::npos ? L"" : path.substr(0, cut + 1)) + found.cFileName;
      }
    }
    target->attributes = data.dwFileAttributes & kKeptAttributes;
    // A file with other links is rewritten in place, so that they all see
    // the new content.
    HANDLE look = OpenToLookAt(path);
    FileKey key;
    if (look != INVALID_HANDLE_VALUE) {
      target->linked = KeyOf(look, &key) && key.links > 1;
      CloseHandle(look);
    }
  }
  target->path = Narrow(path);
  target->identity = Narrow(FinalNameOf(path));
  return 0;
}

int WindowsFileSystem::TargetOfLocked(const OpenedFile& locked, SaveTarget* target) {
  FileKey key;
  BY_HANDLE_FILE_INFORMATION info;
  if (!KeyOf(Handle(locked.file), &key) || !GetFileInformationByHandle(Handle(locked.file), &info))
    return DosErrorOfWindows(GetLastError(), kWriteFault);
  const std::wstring name = FinalName(Handle(locked.file));
  if (name.empty()) return DosErrorOfWindows(GetLastError(), kWriteFault);
  *target = SaveTarget{};
  target->path = Narrow(name);
  target->identity = target->path;
  target->exists = true;
  target->linked = key.links > 1;
  target->attributes = info.dwFileAttributes & kKeptAttributes;
  return 0;
}

std::string WindowsFileSystem::HostPath(std::string_view name) {
  const std::wstring wide = WideName(name);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return "";
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return "";
  full.resize(n);
  return Narrow(FinalNameOf(full));
}

std::string WindowsFileSystem::IdentityOf(const OpenedFile& opened) {
  return Narrow(FinalName(Handle(opened.file)));
}

int WindowsFileSystem::Read(SystemFile file, uint64_t offset, uint8_t* buffer, size_t n, size_t* done) {
  *done = 0;
  DWORD r = 0;
  OVERLAPPED at = At(offset);
  if (!::ReadFile(Handle(file), buffer, static_cast<DWORD>(std::min<size_t>(n, 1 << 20)), &r, &at)) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF ? 0 : DosErrorOfWindows(error, kReadFault);
  }
  *done = r;
  return 0;
}

int WindowsFileSystem::Write(SystemFile file, uint64_t offset, const uint8_t* data, size_t n, size_t* done) {
  *done = 0;
  DWORD w = 0;
  OVERLAPPED at = At(offset);
  if (!::WriteFile(Handle(file), data, static_cast<DWORD>(std::min<size_t>(n, 1 << 20)), &w, &at)) {
    const DWORD error = GetLastError();
    return IsDiskFullWindows(error) ? 0 : DosErrorOfWindows(error, kWriteFault);
  }
  *done = w;
  return 0;
}

int WindowsFileSystem::Truncate(SystemFile file, uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(Handle(file), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(Handle(file)))
    return DosErrorOfWindows(GetLastError(), kWriteFault);
  return 0;
}

int WindowsFileSystem::Flush(SystemFile file) {
  return ::FlushFileBuffers(Handle(file)) ? 0 : DosErrorOfWindows(GetLastError(), kWriteFault);
}

int WindowsFileSystem::Close(SystemFile file) {
  return ::CloseHandle(Handle(file)) ? 0 : DosErrorOfWindows(GetLastError(), kWriteFault);
}

int WindowsFileSystem::CreateTemp(const SaveTarget& target, std::string_view suffix, TempFile* temp,
                                  bool* no_new_file) {
  *no_new_file = false;
  const std::string name = target.path + std::string(suffix);
  // Shared with no one: no clean-up can delete it while it is held.
  HANDLE f = ::CreateFileW(Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return kFileExists;
    *no_new_file = error == ERROR_ACCESS_DENIED || IsDiskFullWindows(error);
    return DosErrorOfWindows(error, kWriteFault);
  }
  *temp = TempFile{FileOf(f), name};
  return 0;
}

int WindowsFileSystem::OpenToRewrite(const SaveTarget& target, SystemFile locked, SystemFile* file) {
  HANDLE f = ::CreateFileW(Wide(target.path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (f == INVALID_HANDLE_VALUE) return DosErrorOfWindows(GetLastError(), kWriteFault);
  if (locked != kNoSystemFile) {
    // The very file locked: another may have been put under the name.
    FileKey held, opened;
    if (!KeyOf(Handle(locked), &held) || !KeyOf(f, &opened) || !opened.same(held)) {
      ::CloseHandle(f);
      return kAccessDenied;
    }
  }
  *file = FileOf(f);
  return 0;
}

// The attributes are given in Replace, once the temporary is closed.
int WindowsFileSystem::Dress(const SaveTarget&, const TempFile&) { return 0; }

bool WindowsFileSystem::NameHolds(const SaveTarget& target, SystemFile locked) {
  FileKey key;
  return KeyOf(Handle(locked), &key) && kelvane::NameHolds(Wide(target.path), key);
}

int WindowsFileSystem::Replace(const SaveTarget& target, TempFile& temp) {
  const std::wstring from = Wide(temp.name), to = Wide(target.path);
  HANDLE f = Handle(temp.file);
  temp.file = kNoSystemFile;
  if (!::CloseHandle(f)) return DosErrorOfWindows(GetLastError(), kWriteFault);
  // The replaced file's attributes, without the temporary's own; a failure
  // would show the file hidden or not where it was not: no save.
  if (!::SetFileAttributesW(from.c_str(), target.attributes != 0 ? target.attributes : FILE_ATTRIBUTE_NORMAL))
    return DosErrorOfWindows(GetLastError(), kWriteFault);
  // The rename reaches the disk before the call returns.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    // A Windows that will not rename over a file still open (the locked
    // one) replaces it with the call made for that; wine and newer Windows
    // take the rename.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
      return DosErrorOfWindows(error, kWriteFault);
    if (!::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
      return DosErrorOfWindows(GetLastError(), kWriteFault);
  }
  temp = TempFile{};
  return 0;
}

// MoveFileExW wrote the rename through.
void WindowsFileSystem::FlushDirectory(const SaveTarget&) {}

void WindowsFileSystem::Remove(TempFile& temp) {
  if (temp.file != kNoSystemFile) ::CloseHandle(Handle(temp.file));
  if (!temp.name.empty()) ::DeleteFileW(Wide(temp.name).c_str());
  temp = TempFile{};
}

void WindowsFileSystem::RemoveAbandonedTemps(const SaveTarget& target) {
  const std::wstring path = Wide(target.path);
  if (path.empty()) return;
  const size_t cut = path.find_last_of(L"\\/:");
  const std::wstring dir = cut == std::wstring::npos ? L"" : path.substr(0, cut + 1);
  const std::string base = Narrow(cut == std::wstring::npos ? path : path.substr(cut + 1));
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L".kv??????").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // Refused (a sharing violation) while its writer holds it.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTempName(Narrow(found.cFileName), base))
      ::DeleteFileW((dir + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace kelvane
