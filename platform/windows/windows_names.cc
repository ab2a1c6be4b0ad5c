#include "platform/windows/windows_names.h"

#include "platform/codepage/cp437.h"
#include "platform/dos/dos_path.h"
#include "platform/host/host.h"
#include "platform/windows/windows_errors.h"

namespace kelvane {

namespace {

// A name as GetFinalPathNameByHandleW gives it, without its "\\?\" prefix.
std::wstring WithoutLongPrefix(std::wstring name) {
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + name.substr(8);
  if (name.rfind(L"\\\\?\\", 0) == 0) return name.substr(4);
  return name;
}

}  // namespace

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

std::wstring WideName(std::string_view dos) {
  std::string utf8;
  HostNameFromCp437(dos, &utf8);
  return Wide(utf8);
}

std::string DosFromWide(std::wstring_view w) { return Cp437FromHostName(Narrow(w)); }

std::string LastPart(std::string_view name) {
  size_t cut = name.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

std::string DirPart(std::string_view name) {
  size_t cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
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

bool KeyOf(HANDLE h, FileKey* key) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  *key = FileKey{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.nNumberOfLinks};
  return true;
}

// Whether `path` still leads to the file `key`; *missing tells a name that
// leads nowhere now.
bool NameHolds(const std::wstring& path, const FileKey& key, bool* missing) {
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

// The file that holds the content, for a name that may be a symbolic link:
// replacing the link would cut it from its file.
std::wstring FinalPath(const std::wstring& path) {
  HANDLE h = OpenToLookAt(path);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring name = FinalName(h);
  CloseHandle(h);
  return name.empty() ? path : name;
}

int WindowsFindFirst(std::string_view pattern) {
  const std::string last = LastPart(pattern);
  const bool wild = HasWildcards(last);
  if (HasWildcards(DirPart(pattern))) return kPathNotFound;  // wildcards only in the last part
  if (last.empty()) return kFileNotFound;
  WIN32_FIND_DATAW found;
  HANDLE f = FindFirstFileExW(WideName(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                              0);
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
    if (wild && !WildcardMatch(last, DosFromWide(found.cFileName))) continue;
    result = 0;
    break;
  } while (FindNextFileW(f, &found));
  FindClose(f);
  return result;
}

}  // namespace kelvane
