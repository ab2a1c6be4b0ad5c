#include "app/kvconfig_record.h"

#include "app/config.h"
#include "app/kelvane.h"
#include "platform/dos/dos_path.h"
#include "support/envir.h"
#include "support/strings.h"

namespace kelvane::kvconfig {

void Fail(int code, const std::string& message) { FailWith(code, "kvconfig: " + message); }

void UsageError(const std::string& message) {
  Fail(kExitUsage, message + " (see kvconfig --help)");
}

std::optional<uint32_t> Number(const std::string& text, uint32_t low, uint32_t high) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string CommandProblem(const std::string& command) {
  if (command.empty()) return "a backup command is needed";
  if (command.size() > kMaxCommand)
    return "the backup command has " + std::to_string(command.size()) + " characters; at most " +
           std::to_string(kMaxCommand) + " fit in the file";
  for (char c : command) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b == 0) return "the backup command holds a 0 byte, which would end it in the file";
    if (b < 32 || b == 127) return "the backup command holds a control character";
  }
  return "";
}

std::string CyclesProblem() { return "the number of medium sets must be a whole number from 1 to 5"; }
std::string DaysProblem() { return "the day limit must be a whole number from 0 to 65535"; }

std::string LayoutProblem(const std::string& bytes) {
  const std::string layout =
      " is not a Kelvane configuration file: expected the backup command, a 0 byte, "
      "then 58 bytes of settings and history (n + 59 bytes for a command of n characters)";
  size_t n = bytes.find('\0');
  if (n == kMaxCommand + 1)
    return " holds a backup command of 255 characters, one more than the file can hold with the 0 "
           "that ends it; the reminder would misread it";
  if (n == std::string::npos || n > kMaxCommand || bytes.size() < n + 59) return layout;
  auto word = [&bytes](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) * 256 + static_cast<uint8_t>(bytes[at + 1]));
  };
  for (size_t k = 0; k < 5; ++k) {
    size_t at = n + 4 + 11 * k;
    if (bytes[at] == 0) continue;  // empty: its other fields are not looked at
    uint16_t year = word(at + 1), month = word(at + 3), day = word(at + 5), hour = word(at + 7),
             minute = word(at + 9);
    bool plausible = year >= 1583 && year <= 2300 && month >= 1 && month <= 12 && day >= 1 &&
                     day <= 31 && hour <= 23 && minute <= 59;
    if (!plausible) return layout;
  }
  return "";
}

std::string ReadConfigFile(ByteFile& file) {
  std::string bytes = ReadWhole(file);
  if (std::string why = LayoutProblem(bytes); !why.empty()) Fail(kExitUnreadable, CONFIGNAME + why);
  return bytes;
}

void CannotRead() {
  Fail(kExitUnreadable, "cannot read " + CONFIGNAME + " (not a regular file, or no permission to read it)");
}

namespace {

// Said of a name relative to a current directory that no longer exists
// (its folder was removed); "" otherwise.
std::string WithoutFolder(const std::string& name, const std::string& shown) {
  DosPath path;
  if (!CurrentDir().empty() || name.empty() || ResolveDosPath(name, "", &path)) return "";
  return shown + " is relative to the current directory, which no longer exists; give its whole path";
}

}  // namespace

bool LoadForLooking(const std::string& name, std::string* why) {
  if (*why = WithoutFolder(name, name); !why->empty()) return false;
  ByteFile file;
  if (int error = ResetFileForReading(file, name); error != 0) {
    *why = error == kFileNotFound || error == kPathNotFound ? name + " does not exist"
                                    : "cannot read " + name + " (not a regular file, or no permission to read it)";
    return false;
  }
  const std::string bytes = ReadWhole(file);
  CloseFile(file);
  if (std::string problem = LayoutProblem(bytes); !problem.empty()) {
    *why = name + problem;
    return false;
  }
  ParseRecord(bytes);
  return true;
}

namespace {

// Which file `name` leads to, "" when it leads to none that can be read.
std::string IdentityOfName(const std::string& name) {
  ByteFile file;
  if (ResetFileForReading(file, name) != 0) return "";
  std::string identity = FileIdentity(file);
  CloseFile(file);
  return identity;
}

}  // namespace

std::string UnreachableBecause(const std::string& word) {
  for (char c : word)
    if (static_cast<uint8_t>(c) <= 32)
      return word + " holds a blank, which would make it two names for Kelvane; rename it";
  if (std::string gone = WithoutFolder(CONFIGNAME, word); !gone.empty()) return gone;
  if (IsSwitchWord(word))
    return word + " would be a switch (as /F is) for Kelvane, not a file; name it with another '/', as /." + word;
  size_t cut = CONFIGNAME.find_last_of("\\:");
  const std::string last = CONFIGNAME.substr(cut == std::string::npos ? 0 : cut + 1);
  if (last.empty() || last[0] == '.')
    return word + " begins with \".\", which hides it from Kelvane; name it without the dot";
  bool fits = true;
  CompleteConfigName(CONFIGNAME, &fits);
  if (!fits)
    return word + " is longer than Kelvane's DOS names allow; use at most 8 characters and a "
                  "3-letter extension (such as work.kvc) in a directory of at most 67";
  if (last.find('.') == std::string::npos)
    return word + " has no extension, and Kelvane would read " + last + ".KVC instead; name it " +
           last + ".kvc";
  if (cut == std::string::npos && UPPERCASE(CURRDIR) != UPPERCASE(PROGDIR))
    return word + " has no directory, and Kelvane would look for it beside the program, in " + PROGDIR +
           "; give its directory (./" + word + ")";
  // The reminder takes the name in upper case; where several names differ
  // only in case, that may lead elsewhere.
  const std::string upper = UPPERCASE(CONFIGNAME);
  if (upper != CONFIGNAME) {
    const std::string mine = IdentityOfName(CONFIGNAME), its = IdentityOfName(upper);
    if (mine != its && (!mine.empty() || !its.empty()))
      return word + " differs only in case from another file, which Kelvane would read instead; "
                    "rename one of them";
  }
  return "";
}

}  // namespace kelvane::kvconfig
