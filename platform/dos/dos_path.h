// Pure helpers on DOS names that every host needs.
// Resolving a name against the current directory, and the directory search's
// wildcard match.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// An absolute DOS name taken apart: the drive letter (upper case) and the
// names below the root, "." and ".." already applied.
struct DosPath {
  char drive = 'C';
  std::vector<std::string> parts;
  // "C:\" followed by the parts joined by backslashes.
  std::string ToString() const;
};

// Resolves `name` against `current_dir` ("C:\WORK" form). A name with a
// leading backslash is relative to the root of its drive, one without to the
// current directory (or, on another drive, to that drive's root). False for
// an empty name, and for one relative to the current directory when that is
// "" (gone: the folder was removed).
bool ResolveDosPath(std::string_view name, std::string_view current_dir, DosPath* out);

// The match of the DOS directory search: * any run of characters, ? any one,
// letters a-z compared without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name);
bool HasWildcards(std::string_view name);
// Words of a text split at blanks and control characters, without quoting,
// as DOS splits a command tail.
std::vector<std::string> SplitBlanks(std::string_view text);
// Whether a command-tail word is a switch such as /F: its only '/' leads it.
// Any other word holding a '/' is a host path.
bool IsSwitchWord(std::string_view word);

// Letters a-z compared without regard to case; every other byte exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kelvane
