#include "app/kvconfig.h"

#include <optional>
#include <string>
#include <vector>

#include "app/block.h"
#include "app/config.h"
#include "app/history.h"
#include "app/kelvane.h"
#include "app/mainscreen.h"
#include "platform/dos.h"
#include "support/convert.h"
#include "support/envir.h"
#include "support/strings.h"

namespace kelvane {

namespace {

constexpr int kExitDue = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 3;
constexpr size_t kMaxCommand = 254;  // a 255th character would swallow the 0 that ends it

const char* const kUsage =
    "Usage: kvconfig [FILE] [--command CMD] [--cycles N] [--days N] [--clear-history]\n"
    "       kvconfig [FILE] --show\n"
    "       kvconfig [FILE] --check\n"
    "       kvconfig --help | --version\n"
    "\n"
    "Writes the configuration and history file of the Kelvane backup reminder.\n"
    "With no option it asks for each setting in turn (in a terminal).\n"
    "\n"
    "  FILE               the file (default: Kelvane.KVC beside the program)\n"
    "  --command CMD      the backup program and its parameters\n"
    "  --cycles N         medium sets used in turn, 1 to 5 (A, B, C ...)\n"
    "  --days N           days allowed between backups, 0 to 65535\n"
    "                     (0: remind at every start)\n"
    "  --clear-history    forget the recorded backups\n"
    "  --show             print the settings and the last five backups\n"
    "  --check            one line for monitoring; exit 0 within the limit,\n"
    "                     1 when a backup is due, 3 when the file cannot be read\n";

struct Options {
  std::optional<std::string> file;
  std::optional<std::string> command;
  std::optional<uint8_t> cycles;
  std::optional<uint16_t> days;
  bool clear_history = false;
  bool show = false;
  bool check = false;
  bool help = false;
  bool version = false;
  bool Changes() const { return command || cycles || days || clear_history; }
};

[[noreturn]] void Fail(int code, const std::string& message) { FailWith(code, "kvconfig: " + message); }

[[noreturn]] void UsageError(const std::string& message) {
  Fail(kExitUsage, message + " (see kvconfig --help)");
}

// A whole decimal number within [low, high], or nothing.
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

// Why a backup command cannot be stored, or "" when it can.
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

Options Parse(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* flag) -> std::string {
      if (i + 1 >= args.size()) UsageError(std::string(flag) + " needs a value");
      return args[++i];
    };
    if (a == "--command") {
      o.command = value("--command");
      if (std::string why = CommandProblem(*o.command); !why.empty()) UsageError(why);
    } else if (a == "--cycles") {
      auto n = Number(value("--cycles"), 1, MAXCYCLE);
      if (!n) UsageError(CyclesProblem());
      o.cycles = static_cast<uint8_t>(*n);
    } else if (a == "--days") {
      auto n = Number(value("--days"), 0, 65535);
      if (!n) UsageError(DaysProblem());
      o.days = static_cast<uint16_t>(*n);
    } else if (a == "--clear-history") {
      o.clear_history = true;
    } else if (a == "--show") {
      o.show = true;
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a.size() > 1 && a[0] == '-') {
      UsageError("unknown option " + a);
    } else if (o.file) {
      UsageError("only one FILE may be given");
    } else {
      o.file = a;
    }
  }
  if (o.show + o.check > 1) UsageError("--show and --check go alone");
  if ((o.show || o.check) && o.Changes()) UsageError("--show and --check change nothing; give them alone");
  return o;
}

// Why `bytes` are not a configuration file that kvconfig can rewrite
// faithfully, or "" when they are one: the command, a 0 byte, CYCLES,
// MAXDAYS and five entries, each used entry a real date and time. The
// reminder reads such a file however long it is and whatever an empty entry
// holds, so neither is refused; a text file (no 0 byte in reach) or another
// kind of file (used entries that are no dates) is, so that a wrong FILE is
// never overwritten.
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

// The whole file, refused (exit 3) unless it is a configuration file.
std::string ReadConfigFile(ByteFile& file) {
  std::string bytes = ReadWhole(file);
  if (std::string why = LayoutProblem(bytes); !why.empty()) Fail(kExitUnreadable, CONFIGNAME + why);
  return bytes;
}

[[noreturn]] void CannotRead() {
  Fail(kExitUnreadable, "cannot read " + CONFIGNAME + " (not a regular file, or no permission to read it)");
}

// Which file `name` leads to, "" when it leads to none that can be read.
std::string IdentityOfName(const std::string& name) {
  ByteFile file;
  if (ResetFileForReading(file, name) != 0) return "";
  std::string identity = FileIdentity(file);
  CloseFile(file);
  return identity;
}

// Why the reminder, given `word` on its command line, would not read the
// file CONFIGNAME, or "" when it would.
std::string UnreachableBecause(const std::string& word) {
  for (char c : word)
    if (static_cast<uint8_t>(c) <= 32)
      return word + " holds a blank, which would make it two names for Kelvane; rename it";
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

std::string CycleList(uint8_t cycles) {
  std::string s;
  for (int n = 1; n <= cycles; ++n) {
    if (n > 1) s += ", ";
    s += CYCLELETTER(static_cast<uint8_t>(n));
  }
  return s;
}

std::string LimitText(uint16_t days) {
  return days == 0 ? std::string("0 (a reminder at every start)") : PLURAL(days, "day");
}

void ShowHistory(bool only_used) {
  for (int i = 1; i <= kHistorySize; ++i) {
    if (HISTORY[i].NUMBER == 0) {
      if (!only_used) ConsoleWriteLn("  " + INTSTR(i, 0) + "  -");
    } else {
      ConsoleWriteLn("  " + INTSTR(i, 0) + "  " + HistoryLineText(HISTORY[i]));
    }
  }
}

[[noreturn]] void Show() {
  ConsoleWriteLn("File:           " + CONFIGNAME);
  ConsoleWriteLn("Backup command: " + BACKCOMM);
  ConsoleWriteLn("Medium sets:    " + INTSTR(CYCLES, 0) + (CYCLES > 0 ? " (" + CycleList(CYCLES) + ")" : ""));
  ConsoleWriteLn("Day limit:      " + LimitText(MAXDAYS));
  ConsoleWriteLn("History:");
  ShowHistory(false);
  Halt(0);
}

// The reminder's own due test, on the loaded record.
[[noreturn]] void Check() {
  GETDATES();
  DAYSELAPSED = ElapsedDays();
  const std::string since = PLURAL(DAYSELAPSED, "day") + " since the last backup";
  if (WithinLimit()) {
    ConsoleWriteLn("KELVANE OK - " + since + ", within the " + INTSTR(MAXDAYS, 0) + " day limit");
    Halt(0);
  }
  if (FINDLASTBACK() == 0) {
    ConsoleWriteLn("KELVANE WARNING - no backup is recorded");
  } else if (MAXDAYS == 0) {
    ConsoleWriteLn("KELVANE WARNING - " + since + "; the limit 0 asks at every start");
  } else {
    ConsoleWriteLn("KELVANE WARNING - " + since + ", past the " + INTSTR(MAXDAYS, 0) + " day limit");
  }
  Halt(kExitDue);
}

// Asks until an answer is good; an empty answer keeps `current`.
std::string Ask(const std::string& question, const std::string& current,
                std::string (*problem)(const std::string&)) {
  for (;;) {
    ConsoleWrite(question + " [" + current + "]: ");
    std::string answer;
    if (!ReadInputLine(&answer)) {
      ConsoleWriteLn();
      Fail(kExitDue, "the input ended; nothing was written");
    }
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    std::string value = answer.empty() ? current : answer;
    std::string why = problem(value);
    if (why.empty()) return value;
    ConsoleWriteLn("  Sorry: " + why + ".");
  }
}

void Dialogue(bool exists) {
  ConsoleWriteLn("Kelvane configuration file " + CONFIGNAME);
  if (exists && FINDLASTBACK() != 0) {
    ConsoleWriteLn("The recorded backups are kept:");
    ShowHistory(true);
  }
  BACKCOMM = Ask("Backup command (program and parameters)", BACKCOMM, CommandProblem);
  std::string cycles = Ask("Number of medium sets, 1 to 5", INTSTR(CYCLES >= 1 && CYCLES <= 5 ? CYCLES : 1, 0),
                           [](const std::string& v) { return Number(v, 1, MAXCYCLE) ? std::string() : CyclesProblem(); });
  CYCLES = static_cast<uint8_t>(*Number(cycles, 1, MAXCYCLE));
  std::string days = Ask("Day limit, 0 to 65535 (0: remind at every start)", INTSTR(MAXDAYS, 0),
                         [](const std::string& v) { return Number(v, 0, 65535) ? std::string() : DaysProblem(); });
  MAXDAYS = static_cast<uint16_t>(*Number(days, 0, 65535));
}

}  // namespace

void KvconfigMain() {
  InitEnvir();
  InitBlock();
  InitConfig();
  FORCEBACKUP = false;
  DAYSELAPSED = 0;

  const Options o = Parse(ProgramArguments());
  if (o.help) {
    ConsoleWrite(kUsage);
    Halt(0);
  }
  if (o.version) {
    ConsoleWriteLn(std::string("kvconfig (Kelvane) ") + VERSTR);
    Halt(0);
  }
  // FILE is the file named, exactly; a change is made only to a file that
  // the reminder would read when given the same name.
  CONFIGNAME = o.file ? Cap255(DosNameOfHostPath(*o.file)) : Cap255(PROGDIR + "Kelvane.KVC");
  const std::string unreachable = o.file && !(o.show || o.check) ? UnreachableBecause(*o.file) : "";

  // Showing and checking need only read access, to the file as it is named.
  if (o.show || o.check) {
    ByteFile file;
    if (int error = ResetFileForReading(file, CONFIGNAME); error != 0) {
      if (error == 2 || error == 3) Fail(kExitUnreadable, CONFIGNAME + " does not exist");
      CannotRead();
    }
    ParseRecord(ReadConfigFile(file));
    CloseFile(file);
    if (o.show) Show();
    Check();
  }
  if (!unreachable.empty()) Fail(kExitUsage, unreachable);

  // The dialogue asks with the settings as they stand now and holds no lock
  // while the user types; its answers are applied like options below.
  Options change = o;
  if (!o.Changes()) {
    if (!InputIsTerminal())
      UsageError("standard input is not a terminal, so there is no one to ask; give the settings as "
                 "options: kvconfig [FILE] --command CMD --cycles N --days N");
    ByteFile file;
    int error = ResetFileForReading(file, CONFIGNAME);
    if (error == 0) {
      ParseRecord(ReadConfigFile(file));
      CloseFile(file);
    } else if (error != 2 && error != 3) {
      CannotRead();
    }
    Dialogue(error == 0);
    change.command = BACKCOMM;
    change.cycles = CYCLES;
    change.days = MAXDAYS;
    const std::string name = CONFIGNAME;
    InitConfig();
    CONFIGNAME = name;
  }

  // The read, the change and the write under the file's lock, so that a
  // change made meanwhile by another writer is neither lost nor undone.
  ByteFile file;
  const int error = UpdateFile(file, CONFIGNAME);
  const bool exists = error == 0;
  if (exists) {
    ParseRecord(ReadConfigFile(file));
  } else if (error == 2 || error == 3) {
    if (!change.command) UsageError(CONFIGNAME + " does not exist yet; give --command to create it");
  } else {
    // Readable but not to be written (or not lockable): the save fails.
    ByteFile probe;
    if (error == 5 && ResetFileForReading(probe, CONFIGNAME) != 0) CannotRead();
    SAVEFAILED("Error opening output file - ", CONFIGNAME);
  }
  if (change.command) BACKCOMM = *change.command;
  if (change.cycles) CYCLES = *change.cycles;
  if (change.days) MAXDAYS = *change.days;
  if (change.clear_history)
    for (BACKHISTTYPE& entry : HISTORY) entry = BACKHISTTYPE{};

  const std::string bytes = RecordBytes();
  if (std::string why = LayoutProblem(bytes); !why.empty()) Fail(kExitUnreadable, CONFIGNAME + why);
  if (!exists && RewriteFile(file, CONFIGNAME) != 0) SAVEFAILED("Error opening output file - ", CONFIGNAME);
  if (BlockWrite(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != bytes.size() ||
      CloseFile(file) != 0)
    SAVEFAILED("Error writing output file - ", CONFIGNAME);
  ConsoleWriteLn("Wrote " + CONFIGNAME);
  Halt(0);
}

}  // namespace kelvane
