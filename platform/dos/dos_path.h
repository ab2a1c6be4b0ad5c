// Pure helpers on DOS names that every host needs.
// Resolving a name against the current directory, and the directory search's
// wildcard match.
#pragma once

#include <functional>
#include <optional>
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

// The parameter text of the command interpreter run on a batch file: "/C "
// (any case), the batch file's name, the words after it.
struct BatchRun {
  std::string_view name;   // "" when nothing follows "/C "
  std::string_view words;  // the rest, leading blanks removed
};
// The name may hold blanks (a directory "My Backups"): it is the first piece
// of the text up to a blank that holds a blank, ends in ".BAT" (any case)
// and names a batch file (`is_batch_file`); otherwise the first word.
// Nothing when `params` does not begin with "/C ".
std::optional<BatchRun> SplitBatchRun(std::string_view params,
                                      const std::function<bool(std::string_view)>& is_batch_file);

// Letters a-z compared without regard to case; every other byte exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace kelvane
