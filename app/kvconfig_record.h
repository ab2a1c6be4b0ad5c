// kvconfig's rules for what it stores: the settings, the file's layout and
// whether the reminder, given the same name, would read the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.h"
#include "platform/dos/dos.h"

namespace kelvane::kvconfig {

constexpr int kExitDue = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 3;

// A text holding names (code page 437, as the program sees them) as kvconfig
// writes it for a person: control characters, DEL and the kept UTF-8 bytes
// of U+0080 to U+009F as \xHH, so that no name can act on a terminal.
std::string ShownName(std::string_view text);
// How many bytes at `at` make a control character that kvconfig never
// writes as it stands: 1 for a C0 control or DEL, 2 for the UTF-8 of
// U+0080 to U+009F (C1 controls, which some terminals act on), else 0.
size_t ControlLength(std::string_view s, size_t at);
// Appends byte `b` as \xHH, the one form of an escaped byte in what kvconfig
// writes.
void AppendHexEscape(uint8_t b, std::string* out);

// Ends with `code` and "kvconfig: message" on standard error, the names in
// it shown (ShownName).
[[noreturn]] void Fail(int code, const std::string& message);
// Bad usage: ends with exit code 2, sending the user to --help.
[[noreturn]] void UsageError(const std::string& message);

// A whole decimal number within [low, high], or nothing.
std::optional<uint32_t> Number(const std::string& text, uint32_t low, uint32_t high);
// Why a backup command cannot be stored, or "" when it can.
std::string CommandProblem(const std::string& command);
// The numbers of medium sets allowed, "1 to 5", as every text names them.
std::string CyclesRange();
// The complaints about a number of medium sets and a day limit.
std::string CyclesProblem();
std::string DaysProblem();

// Why a file with `fault` is not a configuration file that kvconfig can
// rewrite faithfully, or "" when it is one. The reminder reads such a file
// however long it is and whatever an empty entry holds, so neither is
// refused; a text file (no 0 byte in reach) or another kind of file (used
// entries that are no dates) is, so that a wrong FILE is never overwritten.
std::string LayoutProblem(RecordFault fault);
// The record of an open file, refused (exit 3) unless it is a configuration
// file.
ConfigRecord ReadConfigFile(ByteFile& file);
// Ends with exit code 3: CONFIGNAME exists but cannot be read.
[[noreturn]] void CannotRead();
// Loads the record of `name` for looking only, which needs no more than
// read access; false, with the reason, when it cannot be read as one.
bool LoadForLooking(const std::string& name, std::string* why);
// The name of a FILE word for the reminder's code: its DOS name, whole,
// never cut. Where no DOS name leads to exactly that host file (on Unix, a
// part holding a backslash, which DOS takes for a separator) it is the word
// itself, noted, so that a look at it says so instead of reading another
// file. ForgetFileNames starts a run without the notes.
std::string FileName(const std::string& word);
void ForgetFileNames();
// The host's own name of the file a FileName leads to (HostPathOf); for a
// word no DOS name leads to, that word's own path, taken from the current
// directory where it is relative (links not resolved), never the path of
// another file that its DOS reading would name.
std::string HostPathOfFile(const std::string& name);
// Why the reminder, given `word` on its command line, would not read the
// file CONFIGNAME, or "" when it would.
std::string UnreachableBecause(const std::string& word);

}  // namespace kelvane::kvconfig
