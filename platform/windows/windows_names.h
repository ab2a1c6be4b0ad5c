// Names on Windows: the UTF-8 of the host interface and the system's UTF-16,
// the parts of a name, the final name of an open file, the file a name leads
// to, and the DOS directory search over the system's own lookup.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kelvane {

// UTF-8 and the system's UTF-16.
std::wstring Wide(std::string_view s);
std::string Narrow(std::wstring_view w);
// Names cross the host interface in code page 437 where it has their
// characters, in UTF-8 otherwise (see Cp437FromHostName), so that every
// name the file system holds comes back unchanged.
std::wstring WideName(std::string_view dos);
std::string DosFromWide(std::wstring_view w);

// The last part of a name, and all before it (its closing separator kept).
std::string LastPart(std::string_view name);
std::string DirPart(std::string_view name);

// The name of an open file with every link resolved and each part in the
// letter case the directory holds; "" when the system cannot tell.
std::wstring FinalName(HANDLE h);
// An open of a file or directory for looking at it only, which any other
// open allows.
HANDLE OpenToLookAt(const std::wstring& path);
// The final name of the file `path` leads to, or, where it leads to none,
// of its directory with the last part as given.
std::wstring FinalNameOf(const std::wstring& path);
// The file that holds the content, for a name that may be a symbolic link
// (`path` itself where it leads nowhere).
std::wstring FinalPath(const std::wstring& path);

// The DOS error for a name whose attributes could not be read (GetLastError
// still set).
int NotFoundError(const std::wstring& path);

// A file as the system tells one from another: its volume and its index
// on that volume.
struct FileKey {
  DWORD volume = 0, high = 0, low = 0, links = 0;
  bool same(const FileKey& o) const { return volume == o.volume && high == o.high && low == o.low; }
};
bool KeyOf(HANDLE h, FileKey* key);
// Whether `path` still leads to the file `key`; *missing tells a name that
// leads nowhere now.
bool NameHolds(const std::wstring& path, const FileKey& key, bool* missing = nullptr);

// The DOS directory search with attribute 0 (see HostFiles::FindFirst).
int WindowsFindFirst(std::string_view pattern);

}  // namespace kelvane
