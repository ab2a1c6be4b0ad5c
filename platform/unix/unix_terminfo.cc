/*
 * Gathers what the environment says about the terminal and hands it to the shared choosers of
 * colour mode and cursor shape. For a TERM that is set but not known, it first searches the
 * terminfo directories, the user's before the system's, and the first entry that yields a colour
 * number wins. Failed look-ups are not reported: the number just stays unset.
 */
#include "platform/unix/unix_terminfo.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace kelvane {

namespace {

// An unset variable and an empty one look the same to the callers.
std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop as the end of the file does, keeping what was read.
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > (1 << 16)) break;  // no terminfo entry is that long
  }
  close(fd);
  return data;
}

// The "colors" number of TERM's entry in the directories where curses would
// look, nothing when no entry is found.
std::optional<int> FindTerminfoColors(const std::string& term) {
  // TERM becomes part of a path below, so a name that could lead out of the directories is
  // refused.
  if (term.find('/') != std::string::npos || term[0] == '.') return std::nullopt;
  std::string dirs[16];
  int count = 0;
  auto add = [&](std::string dir) {
    if (!dir.empty() && count < 16) dirs[count++] = std::move(dir);
  };
  add(EnvValue("TERMINFO"));
  if (!EnvValue("HOME").empty()) add(EnvValue("HOME") + "/.terminfo");
  std::string list = EnvValue("TERMINFO_DIRS");
  // "a::b" gives "a", "" and "b"; add() drops the empty piece.
  for (size_t start = 0; start <= list.size() && !list.empty();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    add(list.substr(start, end - start));
    start = end + 1;
  }
  for (const char* dir :
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo", "/usr/share/lib/terminfo"}) {
    add(dir);
  }
  // Entries are filed under their first letter or its hex code: "xterm" under "x" or "78".
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (int i = 0; i < count; ++i) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      std::optional<std::string> entry = ReadSmallFile(dirs[i] + "/" + sub + "/" + term);
      if (!entry) continue;
      std::optional<int> colors = TerminfoColors(*entry);
      // An entry without a usable number does not end the search.
      if (colors) return colors;
    }
  }
  return std::nullopt;
}

}  // namespace

ColorMode TerminalColorMode() {
  std::string term = EnvValue("TERM");
  std::optional<int> colors;
  // Reading terminfo costs file look-ups at every start; the common
  // terminals are known without it.
  if (!term.empty() && !KnownColourTerminal(term)) colors = FindTerminfoColors(term);
  return ChooseColorMode(EnvValue("NO_COLOR"), term, EnvValue("COLORTERM"), colors);
}

CursorShapes TerminalCursorShapes() { return CursorShapesFor(EnvValue("TERM")); }

}  // namespace kelvane
