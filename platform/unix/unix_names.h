// Host names and DOS names on a Unix host, without asking the disk: joining
// and splitting host paths, turning them into DOS form, splitting words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Upper case of a-z only, as DOS upper-cases names.
std::string Upper(std::string_view s);
bool EndsWithIgnoreCase(std::string_view s, std::string_view tail);
// `dir` and `name` joined by one slash.
std::string JoinHost(std::string_view dir, std::string_view name);
// The directory part of a host path: "." without one, "/" at the root.
std::string HostDirOf(const std::string& path);
// "/home/user" -> "C:\home\user", "cfg/x" -> "cfg\x": case kept, runs of
// slashes taken as one.
std::string HostToDos(std::string_view path);
// "." and ".." taken out of an absolute host path, without asking the disk.
std::string NormalizeHost(std::string_view path);
// False for a name part that no host name can be: it finds nothing.
bool UsableAsHostName(std::string_view part);
// Whether names are UTF-8, as the locale says: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty names the UTF-8 code set
// ("C.UTF-8", "de_DE.utf8"). Nothing set is the C locale: bytes.
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace kelvane
