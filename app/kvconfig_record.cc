#include "app/kvconfig_record.h"

#include <set>

#include "app/config.h"
#include "app/kelvane.h"
#include "app/record_file.h"
#include "platform/dos/dos_path.h"
#include "support/envir.h"
#include "support/inout.h"
#include "support/strings.h"

namespace kelvane::kvconfig {

void AppendHexEscape(uint8_t b, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  ((*out += "\\x") += kHex[b >> 4]) += kHex[b & 15];
}

size_t ControlLength(std::string_view s, size_t at) {
  const auto b = static_cast<uint8_t>(s[at]);
  if (b < 0x20 || b == 0x7F) return 1;
  const auto next = at + 1 < s.size() ? static_cast<uint8_t>(s[at + 1]) : 0;
  return b == 0xC2 && next >= 0x80 && next <= 0x9F ? 2 : 0;
}

std::string ShownName(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t control = ControlLength(text, i);
    if (control == 0) out += text[i++];
    for (; control > 0; --control) AppendHexEscape(static_cast<uint8_t>(text[i++]), &out);
  }
  return out;
}

void Fail(int code, const std::string& message) { FailWith(code, "kvconfig: " + ShownName(message)); }

void UsageError(const std::string& message) { Fail(kExitUsage, message + " (see kvconfig --help)"); }

std::optional<uint32_t> Number(const std::string& text, uint32_t low, uint32_t high) {
  if (text.empty()) return std::nullopt;
  // Judged by its value, however many digits (leading zeros) it has: once
  // past `high` it stays past it, without overflowing.
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value <= high) value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string CommandProblem(const std::string& command) {
  if (command.empty()) return "a backup command is needed";
  if (command.size() > kMaxCommand)
    return "the backup command has " + std::to_string(command.size()) + " characters; at most " +
           std::to_string(kMaxCommand) + " fit in the file";
  for (char c : command) {
    // Made unsigned first: where char is signed, a byte from 128 up would be negative and count as
    // a control character below 32.
    uint8_t b = static_cast<uint8_t>(c);
    if (b == 0) return "the backup command holds a 0 byte, which would end it in the file";
    if (b < 32 || b == 127) return "the backup command holds a control character";
  }
  return "";
}

std::string CyclesRange() { return "1 to " + std::to_string(MAXCYCLE); }
std::string CyclesProblem() { return "the number of medium sets must be a whole number from " + CyclesRange(); }
std::string DaysProblem() { return "the day limit must be a whole number from 0 to 65535"; }

std::string LayoutProblem(RecordFault fault) {
  switch (fault) {
    case RecordFault::kNone:
      return "";
    case RecordFault::kCommandTooLong:
      return " holds a backup command of 255 characters, one more than the file can hold with the 0 "
             "that ends it; the reminder would misread it";
    case RecordFault::kNotARecord:
      break;
  }
  const size_t empty = EncodeRecord(ConfigRecord{}).size();
  return " is not a Kelvane configuration file: expected the backup command, a 0 byte, then " +
         std::to_string(empty - 1) + " bytes of settings and history (n + " + std::to_string(empty) +
         " bytes for a command of n characters)";
}

ConfigRecord ReadConfigFile(ByteFile& file) {
  DecodedRecord decoded = DecodeRecord(ReadRecordBytes(file));
  if (std::string why = LayoutProblem(decoded.fault); !why.empty()) Fail(kExitUnreadable, CONFIGNAME + why);
  return decoded.record;
}

void CannotRead() {
  Fail(kExitUnreadable, "cannot read " + CONFIGNAME + " (not a regular file, or no permission to read it)");
}

namespace {

// Said of a name relative to a current directory that no longer exists
// (its folder was removed); "" otherwise.
std::string WithoutFolder(const std::string& name, const std::string& shown) {
  DosPath path;
  // A name that resolves even against an empty current directory does not depend on the folder
  // that is gone, so it passes.
  if (!CurrentDir().empty() || name.empty() || ResolveDosPath(name, "", &path)) return "";
  return shown + " is relative to the current directory, which no longer exists; give its whole path";
}

std::set<std::string> unnameable;  // FILE words no DOS name leads to

}  // namespace

std::string FileName(const std::string& word) {
  std::string dos = DosNameOfHostPath(word);
  if (!dos.empty()) return dos;
  unnameable.insert(word);
  return word;
}

void ForgetFileNames() { unnameable.clear(); }

std::string HostPathOfFile(const std::string& name) {
  if (unnameable.count(name) == 0) return HostPathOf(name);
  // Only a Unix name has no DOS name (a part holding a backslash), so the
  // word is a Unix path.
  if (!name.empty() && name[0] == '/') return name;
  std::string_view rest = name;
  while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  std::string dir = HostPathOf(CurrentDir());
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + std::string(rest);
}

namespace {

// Why `name` cannot be looked at without the risk of reading another file,
// or "".
std::string NotToBeNamed(const std::string& name) {
  if (unnameable.count(name) != 0)
    return name +
           " holds a backslash, which Kelvane's DOS names take for a separator, so it cannot be named "
           "to Kelvane; rename it";
  if (name.size() > kMaxText)
    return name + " is longer than the 255 characters of a DOS name, so it cannot be named to Kelvane";
  return WithoutFolder(name, name);
}

}  // namespace

bool LoadForLooking(const std::string& name, std::string* why) {
  if (*why = NotToBeNamed(name); !why->empty()) return false;
  ByteFile file;
  if (int error = ResetFileForReading(file, name); error != 0) {
    *why = error == kFileNotFound || error == kPathNotFound
               ? name + " does not exist"
               : "cannot read " + name + " (not a regular file, or no permission to read it)";
    return false;
  }
  DecodedRecord decoded = DecodeRecord(ReadRecordBytes(file));
  CloseAfterReading(file);
  if (std::string problem = LayoutProblem(decoded.fault); !problem.empty()) {
    *why = name + problem;
    return false;
  }
  CurrentRecord() = decoded.record;
  return true;
}

namespace {

// Which file `name` leads to, "" when it leads to none that can be read.
std::string IdentityOfName(const std::string& name) {
  ByteFile file;
  if (ResetFileForReading(file, name) != 0) return "";
  std::string identity = FileIdentity(file);
  CloseAfterReading(file);
  return identity;
}

}  // namespace

std::string UnreachableBecause(const std::string& word) {
  for (char c : word)
    if (static_cast<uint8_t>(c) <= 32)
      return word + " holds a blank, which would make it two names for Kelvane; rename it";
  if (unnameable.count(CONFIGNAME) != 0) return NotToBeNamed(CONFIGNAME);
  if (std::string gone = WithoutFolder(CONFIGNAME, word); !gone.empty()) return gone;
  if (IsSwitchWord(word))
    return word + " would be a switch (as /F is) for Kelvane, not a file; name it with another '/', as /." + word;
  size_t cut = CONFIGNAME.find_last_of("\\:");
  const std::string last = CONFIGNAME.substr(cut == std::string::npos ? 0 : cut + 1);
  // The reminder never finds a hidden file: this system's rule for names, or
  // the attribute of a file that is there.
  if (last.empty() || NameHidesFile(CONFIGNAME))
    return word + " is a name this system hides, which hides it from Kelvane; rename it";
  if (!IdentityOfName(CONFIGNAME).empty() && !EXIST(CONFIGNAME))
    return word + " is a hidden or system file, which hides it from Kelvane; clear that attribute";
  if (cut == std::string::npos && PROGDIR.empty())
    return word + " has no directory, and Kelvane has no folder of its own to look for it in (" +
           ProgramFolder().why + "); give its directory (./" + word + ")";
  bool fits = true;
  CompleteConfigName(CONFIGNAME, &fits);
  if (!fits)
    return word +
           " is longer than Kelvane's DOS names allow; use at most 8 characters and a "
           "3-letter extension (such as work.kvc) in a directory of at most 67";
  if (last.find('.') == std::string::npos)
    return word + " has no extension, and Kelvane would read " + last + ".KVC instead; name it " + last + ".kvc";
  if (cut == std::string::npos && UPPERCASE(CURRDIR) != UPPERCASE(PROGDIR))
    return word + " has no directory, and Kelvane would look for it beside the program, in " + PROGDIR +
           "; give its directory (./" + word + ")";
  // The reminder takes the name in upper case; where several names differ
  // only in case, that may lead elsewhere.
  const std::string upper = UPPERCASE(CONFIGNAME);
  if (upper != CONFIGNAME) {
    const std::string mine = IdentityOfName(CONFIGNAME), its = IdentityOfName(upper);
    // Another writer may replace the file between the two looks (a save is
    // a new file renamed into place): the same file then shows at a second
    // look at the name as given.
    if (mine != its && (!mine.empty() || !its.empty()) && IdentityOfName(CONFIGNAME) != its)
      return word +
             " differs only in case from another file, which Kelvane would read instead; "
             "rename one of them";
  }
  return "";
}

}  // namespace kelvane::kvconfig
