// The program's own and current directories, and the search along PATH.
#pragma once

#include <string>

namespace kelvane {

// Drive, colon and path, upper case, always ending in a backslash. Set by
// InitEnvir. PROGDIR is "" where the program has no folder of its own (an
// installed copy whose user has no home): no file lies there, and no other
// folder stands in for it.
extern std::string CURRDIR;
extern std::string PROGDIR;

// Start-up of the unit: records CURRDIR and PROGDIR.
void InitEnvir();

// The running program's full path as DOS recorded it (at most 255
// characters; "" when none was recorded).
std::string SELF();
// The path under which the file is found, upper-cased name: as named when
// the name has a drive or directory; else CURRDIR + name when it is in the
// current directory; else the first PATH entry, as written, + "\" + name.
// An empty PATH entry ends the walk. The first file found is the result
// even when its full name passes 255 characters (in the current directory
// or along PATH): never cut, and a name the caller must refuse rather than
// run. "" when it is nowhere.
std::string PATHSEARCH(const std::string& NAME);

}  // namespace kelvane
