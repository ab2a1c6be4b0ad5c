// The program's own and current directories, and the search along PATH.
#pragma once

#include <string>

namespace kelvane {

// Drive, colon and path, upper case, always ending in a backslash. Set by
// InitEnvir.
extern std::string CURRDIR;
extern std::string PROGDIR;

// Start-up of the unit: records CURRDIR and PROGDIR.
void InitEnvir();

// The running program's full path (at most 255 characters).
std::string SELF();
// The path under which the file is found: as named when the name has a
// drive or directory; else in the current directory, then along PATH. ""
// when it is nowhere.
std::string PATHSEARCH(const std::string& NAME);

}  // namespace kelvane
