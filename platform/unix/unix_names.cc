/*
 * Rewrites host paths as strings: joined, split, normalized or turned into DOS form, with a locale
 * check for UTF-8 names beside them. The functions share no state and can be called in any order.
 * They judge text alone, so a path may come out well formed and still lead nowhere.
 */
#include "platform/unix/unix_names.h"

#include <cstdint>

#include "platform/dos/dos_path.h"

namespace kelvane {

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && EqualsIgnoreCase(s.substr(s.size() - tail.size()), tail);
}

// An empty `dir` counts as the root: "" and "a" give "/a", not a relative name.
std::string JoinHost(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string HostDirOf(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string HostToDos(std::string_view path) {
  std::string dos;
  dos.reserve(path.size() + 2);
  if (!path.empty() && path[0] == '/') dos = "C:";
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') {
      // "//home" starts as "C:", gains a backslash at the first slash and skips the second, which
      // already finds one at the end.
      dos += path[i];
    } else if (dos.empty() || dos.back() != '\\') {
      dos += '\\';
    }
  }
  return dos;
}

std::string NormalizeHost(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      // At the root ".." has nothing to remove and is dropped, so "/../a" gives "/a". Parts go by
      // text only: after a symbolic link the kernel may lead elsewhere.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string result;
  for (std::string_view part : parts) (result += '/') += part;
  return result.empty() ? "/" : result;
}

bool UsableAsHostName(std::string_view part) {
  return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* locale = nullptr;
  for (const char* value : {lc_all, lc_ctype, lang}) {
    // The first value that is set decides, even without a code set: LC_ALL "C" hides a UTF-8 LANG.
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  if (locale == nullptr) return false;
  std::string_view set = locale;
  size_t dot = set.find('.');
  if (dot == std::string_view::npos) return false;
  set.remove_prefix(dot + 1);
  // Cuts a modifier off: "UTF-8@latin" leaves "UTF-8". Without an "@" the count is npos and the
  // whole rest stays.
  set = set.substr(0, set.find('@'));
  return EqualsIgnoreCase(set, "UTF-8") || EqualsIgnoreCase(set, "UTF8");
}

}  // namespace kelvane
