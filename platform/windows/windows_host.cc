#include "platform/windows/windows_host.h"

#include <windows.h>
// The host's own method of that name, not the console call.
#undef WriteConsole

#include <algorithm>
#include <cstdio>

#include "platform/terminal/cp437.h"
#include "platform/dos/dos_path.h"
#include "platform/windows/command_line.h"
#include "platform/windows/windows_console.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_fs_faults.h"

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

// Names cross the host interface in UTF-8, as on Unix, so that every name
// the file system holds comes back unchanged.
std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string LastPart(std::string_view name) {
  size_t cut = name.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string DirPart(std::string_view name) {
  size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool WriteAll(HANDLE h, std::string_view utf8) {
  if (utf8.empty()) return true;
  if (IsConsole(h)) {
    std::wstring w = Wide(utf8);
    DWORD written = 0;
    return WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr) != 0;
  }
  while (!utf8.empty()) {
    DWORD written = 0;
    if (!::WriteFile(h, utf8.data(), static_cast<DWORD>(std::min<size_t>(utf8.size(), 1 << 20)), &written,
                     nullptr))
      return false;
    utf8.remove_prefix(written);
  }
  return true;
}

// Words of a text split at blanks, without quoting, as DOS splits a tail.
std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<uint8_t>(text[i]) <= 32) ++i;
    size_t start = i;
    while (i < text.size() && static_cast<uint8_t>(text[i]) > 32) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

struct OpenHandle {
  bool used = false;
  OpenMode mode = OpenMode::kRead;
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t size = 0, position = 0;
  bool failed = false;    // a write went wrong: the close must not commit
  bool in_place = false;  // the directory takes no new file: written over the old
  std::wstring target, temp;
  DWORD attributes = 0;  // the replaced file's, given to the new content
  bool wrote = false;    // an updated file has new content
  std::wstring identity;  // a created file's: the file its commit will write
  std::string pending;
};

// A name as GetFinalPathNameByHandleW gives it, without its "\\?\" prefix.
std::wstring WithoutLongPrefix(std::wstring name) {
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + name.substr(8);
  if (name.rfind(L"\\\\?\\", 0) == 0) return name.substr(4);
  return name;
}

// The name of an open file with every link resolved and each part in the
// letter case the directory holds; "" when the system cannot tell.
std::wstring FinalName(HANDLE h) {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return L"";
    if (n < buffer.size()) {
      buffer.resize(n);
      return WithoutLongPrefix(buffer);
    }
    buffer.resize(n + 1);
  }
}

// An open of a file or directory for looking at it only, which any other
// open allows.
HANDLE OpenToLookAt(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The final name of the file `path` leads to, or, where it leads to none,
// of its directory with the last part as given.
std::wstring FinalNameOf(const std::wstring& path) {
  HANDLE h = OpenToLookAt(path);
  if (h != INVALID_HANDLE_VALUE) {
    std::wstring name = FinalName(h);
    CloseHandle(h);
    if (!name.empty()) return name;
  }
  size_t cut = path.find_last_of(L"\\/:");
  std::wstring dir = cut == std::wstring::npos ? L"." : path.substr(0, cut + 1);
  std::wstring base = cut == std::wstring::npos ? path : path.substr(cut + 1);
  h = OpenToLookAt(dir);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring name = FinalName(h);
  CloseHandle(h);
  if (name.empty()) return path;
  if (name.back() != L'\\') name += L'\\';
  return name + base;
}

// The DOS error for a name whose attributes could not be read: a file not
// found is a path not found where its directory is missing too (wine says
// "file not found" for a drive that does not exist).
int NotFoundError(const std::wstring& path) {
  DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) return DosErrorOfWindows(error, kFileNotFound);
  size_t cut = path.find_last_of(L"\\/:");
  if (cut == std::wstring::npos) return kFileNotFound;
  std::wstring dir = path.substr(0, cut + 1);
  DWORD attributes = GetFileAttributesW(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kFileNotFound
                                                                                           : kPathNotFound;
}

// A file as the system tells one from another: its volume and its index
// on that volume.
struct FileKey {
  DWORD volume = 0, high = 0, low = 0, links = 0;
  bool same(const FileKey& o) const { return volume == o.volume && high == o.high && low == o.low; }
};

bool KeyOf(HANDLE h, FileKey* key) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  *key = FileKey{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.nNumberOfLinks};
  return true;
}

// Whether `path` still leads to the file `key`; *missing tells a name that
// leads nowhere now.
bool NameHolds(const std::wstring& path, const FileKey& key, bool* missing = nullptr) {
  HANDLE h = OpenToLookAt(path);
  if (h == INVALID_HANDLE_VALUE) {
    if (missing != nullptr) *missing = GetLastError() == ERROR_FILE_NOT_FOUND;
    return false;
  }
  FileKey now;
  bool same = KeyOf(h, &now) && now.same(key);
  CloseHandle(h);
  return same;
}

constexpr int kFirstHandle = 5;  // after the five standard handles, as on DOS

}  // namespace

const WindowsFsOps& RealWindowsFsOps() { return kRealFsOps; }
void SetWindowsFsOps(const WindowsFsOps* ops) { fs = ops != nullptr ? ops : &kRealFsOps; }

struct WindowsHost::Impl {
  std::vector<std::string> args;
  std::vector<OpenHandle> handles;
  std::string out;
  bool out_failed = false;
  bool blink = true, blink_set = false;
  std::string input;
  bool input_ended = false;

  Impl(int argc, char** argv) {
    const wchar_t* line = GetCommandLineW();
    if (line != nullptr) {
      std::wstring_view w(line);
      std::u16string u(w.begin(), w.end());
      for (const std::u16string& arg : SplitCommandLine(u))
        args.push_back(Narrow(std::wstring(arg.begin(), arg.end())));
    } else {
      for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    }
  }

  ~Impl() {
    for (OpenHandle& h : handles) Discard(h);
  }

  OpenHandle* Get(int handle) {
    if (handle < kFirstHandle) return nullptr;
    size_t i = static_cast<size_t>(handle - kFirstHandle);
    if (i >= handles.size() || !handles[i].used) return nullptr;
    return &handles[i];
  }

  int Add(OpenHandle h) {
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
  static void Discard(OpenHandle& h) {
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

  // The file that holds the content, for a name that may be a symbolic link:
  // replacing the link would cut it from its file.
  static std::wstring FinalPath(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return path;
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleW(h, buffer, static_cast<DWORD>(std::size(buffer)), FILE_NAME_NORMALIZED);
    CloseHandle(h);
    if (n == 0 || n >= std::size(buffer)) return path;
    std::wstring final(buffer, n);
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + final.substr(8);
    if (final.rfind(L"\\\\?\\", 0) == 0) return final.substr(4);
    return final;
  }

  int OpenForCreate(std::string_view name, int* handle) {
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
  int Commit(OpenHandle& h) {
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
  int OpenForUpdate(const std::wstring& path, int* handle) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return NotFoundError(path);
      if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return kAccessDenied;
      // Read access only: the lock needs no more, and a reader that will not
      // share the file with a writer still gets in meanwhile.
      HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (f == INVALID_HANDLE_VALUE) return DosErrorOfWindows(GetLastError(), kGeneralFailure);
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
      if (missing) return kFileNotFound;
    }
    return kLockViolation;
  }

  // Commits an updated file while its lock is held (the lock goes with the
  // close of the handle, after the new content is in place): 0, or a DOS
  // error with the old content still there.
  int CommitUpdate(OpenHandle& h) {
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

  void Console(std::string_view text) {
    AppendCp437AsUtf8(text, true, &out);
    if (out.size() >= 65536) Flush();
  }

  void Flush() {
    if (out.empty()) return;
    if (!out_failed && !WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), out)) out_failed = true;
    out.clear();
  }
};

WindowsHost::WindowsHost(int argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {}

WindowsHost::~WindowsHost() = default;

std::string WindowsHost::CommandTail() {
  std::string tail;
  for (size_t i = 1; i < impl_->args.size(); ++i) {
    for (const std::string& word : SplitBlanks(impl_->args[i])) {
      if (!tail.empty()) tail += ' ';
      tail += word;
    }
  }
  return tail;
}

std::string WindowsHost::GetEnv(std::string_view name) {
  std::wstring key = Wide(name);
  DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

std::string WindowsHost::CurrentDirectory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  n = GetCurrentDirectoryW(n, dir.data());
  dir.resize(n);
  if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return Narrow(dir);
}

std::string WindowsHost::ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::string> WindowsHost::Arguments() { return impl_->args; }

std::string WindowsHost::DosName(std::string_view host_path) { return std::string(host_path); }

DosDate WindowsHost::GetDate() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DosDate{t.wYear, t.wMonth, t.wDay, t.wDayOfWeek};
}

int64_t WindowsHost::UnixTime(const DosDate& date, const DosTime& time) {
  // The date and time normalised first (month 13, day 0 ... carry over, as
  // on the other hosts), as a moment of the local clock.
  int64_t year = date.year, month = date.month - 1;
  year += month >= 0 ? month / 12 : -((11 - month) / 12);
  month = ((month % 12) + 12) % 12 + 1;
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  const int64_t local = days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
  constexpr int64_t kFileTimeOf1970 = 116444736000000000;  // 100 ns steps since 1601
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(local * 10000000 + kFileTimeOf1970);
  FILETIME as_file{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME local_time, utc;
  if (local < -11644473600 || !FileTimeToSystemTime(&as_file, &local_time)) return local;
  // The zone's rule of that year, where the system keeps rules by year.
  // (TzSpecificLocalTimeToSystemTimeEx would do the same, but wine 8 lacks
  // it.)
  TIME_ZONE_INFORMATION zone;
  bool done = GetTimeZoneInformationForYear(local_time.wYear, nullptr, &zone) &&
              TzSpecificLocalTimeToSystemTime(&zone, &local_time, &utc);
  if (!done && !TzSpecificLocalTimeToSystemTime(nullptr, &local_time, &utc)) return local;
  FILETIME utc_file;
  if (!SystemTimeToFileTime(&utc, &utc_file)) return local;
  ticks.LowPart = utc_file.dwLowDateTime;
  ticks.HighPart = utc_file.dwHighDateTime;
  return (static_cast<int64_t>(ticks.QuadPart) - kFileTimeOf1970) / 10000000;
}

DosTime WindowsHost::GetTime() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DosTime{t.wHour, t.wMinute, t.wSecond, static_cast<uint16_t>(t.wMilliseconds / 10)};
}

int WindowsHost::FindFirst(std::string_view pattern) {
  const std::string last = LastPart(pattern);
  const bool wild = HasWildcards(last);
  if (HasWildcards(DirPart(pattern))) return kPathNotFound;  // wildcards only in the last part
  if (last.empty()) return kFileNotFound;
  WIN32_FIND_DATAW found;
  HANDLE f = FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return wild ? kNoMoreFiles : kFileNotFound;
    return DosErrorOfWindows(error, kPathNotFound);
  }
  int result = wild ? kNoMoreFiles : kFileNotFound;
  do {
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_DEVICE;
    if (found.dwFileAttributes & kNotOrdinary) continue;
    // Windows also matches a pattern against the short 8.3 names ("*.KVC"
    // finds "a.kvcold" as "A~1.KVC"); the long name decides here, as on the
    // other hosts.
    if (wild && !WildcardMatch(last, Narrow(found.cFileName))) continue;
    result = 0;
    break;
  } while (FindNextFileW(f, &found));
  FindClose(f);
  return result;
}

int WindowsHost::OpenFile(std::string_view name, OpenMode mode, int* handle) {
  Impl& m = *impl_;
  if (HasWildcards(name)) return mode == OpenMode::kCreate ? kPathNotFound : kFileNotFound;
  if (mode == OpenMode::kCreate) return m.OpenForCreate(name, handle);
  std::wstring path = Wide(name);
  if (mode == OpenMode::kUpdate) return m.OpenForUpdate(path, handle);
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
  *handle = m.Add(std::move(h));
  return 0;
}

int WindowsHost::ReadFile(int handle, uint8_t* buffer, size_t n, size_t* got) {
  *got = 0;
  OpenHandle* h = impl_->Get(handle);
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

uint64_t WindowsHost::Remaining(int handle) {
  OpenHandle* h = impl_->Get(handle);
  if (h == nullptr || h->mode == OpenMode::kCreate) return 0;
  return h->size > h->position ? h->size - h->position : 0;
}

int WindowsHost::WriteFile(int handle, const uint8_t* data, size_t n, size_t* written) {
  *written = 0;
  OpenHandle* h = impl_->Get(handle);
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

int WindowsHost::CloseFile(int handle) {
  OpenHandle* h = impl_->Get(handle);
  if (h == nullptr) return kInvalidHandle;
  if (h->mode == OpenMode::kCreate) return impl_->Commit(*h);
  if (h->mode == OpenMode::kUpdate) return impl_->CommitUpdate(*h);
  HANDLE f = h->file;
  *h = OpenHandle{};
  return CloseHandle(f) ? 0 : DosErrorOfWindows(GetLastError(), kWriteFault);
}

std::string WindowsHost::FileIdentity(int handle) {
  OpenHandle* h = impl_->Get(handle);
  if (h == nullptr) return "";
  if (h->mode == OpenMode::kCreate) return Narrow(h->identity);
  std::wstring name = FinalName(h->file);
  return Narrow(name);
}

int WindowsHost::Exec(std::string_view path, std::string_view params, EndEvent* end) {
  Impl& m = *impl_;
  m.Flush();
  std::wstring program = Wide(path);
  // The command line as a C runtime splits it: the program quoted, the
  // parameter text as it stands.
  std::wstring command = L"\"" + program + L"\"";
  if (!params.empty()) command += L" " + Wide(params);

  WindowsConsole* const console = this->console();
  const bool screen = screen_is_open();
  HANDLE std_handles[3] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  if (screen) {
    void* given[3] = {std_handles[0], std_handles[1], std_handles[2]};
    // The child writes where the screen is shown, unless the output was
    // redirected away from the console.
    console->SuspendForChild(given);
    for (int i = 1; i < 3; ++i)
      if (IsConsole(std_handles[i])) std_handles[i] = static_cast<HANDLE>(given[i]);
  } else {
    WindowsConsole::IgnoreInterruptsForChild(true);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // Standard handles handed over must be inheritable.
  HANDLE inherited[3] = {nullptr, nullptr, nullptr};
  HANDLE self = GetCurrentProcess();
  for (int i = 0; i < 3; ++i) {
    if (std_handles[i] != nullptr && std_handles[i] != INVALID_HANDLE_VALUE)
      DuplicateHandle(self, std_handles[i], self, &inherited[i], 0, TRUE, DUPLICATE_SAME_ACCESS);
  }
  si.hStdInput = inherited[0];
  si.hStdOutput = inherited[1];
  si.hStdError = inherited[2];
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                                &pi);
  DWORD error = started ? 0 : GetLastError();
  if (started) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  for (HANDLE h : inherited)
    if (h != nullptr) CloseHandle(h);
  if (screen) {
    EndEvent came = console->ResumeAfterChild();
    if (end != nullptr) *end = came;
  } else {
    WindowsConsole::IgnoreInterruptsForChild(false);
  }
  return started ? 0 : ExecErrorOfWindows(error);
}

// A failed console write is reported at the end of the run.
int WindowsHost::WriteConsole(std::string_view text) {
  impl_->Console(text);
  return kNoError;
}

int WindowsHost::FlushConsole() {
  impl_->Flush();
  return kNoError;
}

void WindowsHost::WriteError(std::string_view text) {
  impl_->Flush();
  std::string line;
  AppendCp437AsUtf8(text, true, &line);
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), line);
}

LineEvent WindowsHost::ReadLine() {
  Impl& m = *impl_;
  m.Flush();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  LineEvent read;
  while (true) {
    size_t end = m.input.find('\n');
    if (end != std::string::npos || (m.input_ended && !m.input.empty())) {
      read.line.assign(m.input, 0, end == std::string::npos ? m.input.size() : end);
      m.input.erase(0, end == std::string::npos ? m.input.size() : end + 1);
      if (!read.line.empty() && read.line.back() == '\r') read.line.pop_back();
      read.got = true;
      return read;
    }
    if (m.input_ended) return read;
    if (IsConsole(in)) {
      wchar_t buffer[1024];
      DWORD n = 0;
      read.end = WindowsConsole::ReadTypedLine(in, buffer, static_cast<DWORD>(std::size(buffer)), &n);
      if (read.end) return read;
      if (n == 0) {
        m.input_ended = true;
        continue;
      }
      std::wstring_view typed(buffer, n);
      // Ctrl-Z at the start of a line ends console input, as for a C runtime.
      if (typed.front() == 0x1A) {
        m.input_ended = true;
        continue;
      }
      m.input += Narrow(typed);
    } else {
      char buffer[4096];
      DWORD n = 0;
      if (!::ReadFile(in, buffer, sizeof buffer, &n, nullptr) || n == 0) {
        m.input_ended = true;
      } else {
        m.input.append(buffer, n);
      }
    }
  }
}

bool WindowsHost::InputIsTerminal() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

// A console shows colour.
int WindowsHost::VideoMode() { return 3; }

std::unique_ptr<ScreenDevice> WindowsHost::MakeScreenDevice() { return std::make_unique<WindowsConsole>(); }

WindowsConsole* WindowsHost::console() const { return static_cast<WindowsConsole*>(screen_device()); }

void WindowsHost::FlushConsoleText() { impl_->Flush(); }

void WindowsHost::BellWithoutScreen() { impl_->Console("\a"); }

void WindowsHost::WaitWithoutScreen(uint16_t milliseconds) { Sleep(milliseconds); }

void WindowsHost::Terminate(int code) {
  CloseScreen();
  for (OpenHandle& h : impl_->handles) Impl::Discard(h);
  impl_->Flush();
  if (impl_->out_failed && code == 0) {
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), "Runtime error 29\n");
    code = kWriteFault;
  }
  ExitProcess(static_cast<UINT>(code & 0xFF));
}

}  // namespace kelvane
