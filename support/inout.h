// File existence test.
#pragma once

#include <string>

namespace kelvane {

// True when an ordinary file (not a directory, hidden or system file)
// matches FILENAME; wildcards match as in the DOS directory search.
bool EXIST(const std::string& FILENAME);

}  // namespace kelvane
