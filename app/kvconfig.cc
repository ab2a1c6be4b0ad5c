#include "app/kvconfig.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/block.h"
#include "app/config.h"
#include "app/history.h"
#include "app/kelvane.h"
#include "app/mainscreen.h"
#include "platform/dos/dos.h"
#include "support/convert.h"
#include "support/envir.h"
#include "support/strings.h"

namespace kelvane {

namespace {

constexpr int kExitDue = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCritical = 2;  // --check, past --critical DAYS
constexpr int kExitUnreadable = 3;
constexpr size_t kMaxCommand = 254;  // a 255th character would swallow the 0 that ends it

const char* const kUsage =
    "Usage: kvconfig [FILE] [--command CMD] [--cycles N] [--days N] [--clear-history]\n"
    "       kvconfig [FILE] --show\n"
    "       kvconfig [FILE] --check [--critical DAYS]\n"
    "       kvconfig [FILE...] --metrics\n"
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
    "  --check            a monitoring plugin's status line; exit 0 OK within\n"
    "                     the limit, 1 WARNING when a backup is due, 2 CRITICAL\n"
    "                     past --critical DAYS, 3 UNKNOWN when the file cannot\n"
    "                     be read\n"
    "  --metrics          the state of each FILE as Prometheus metrics (for\n"
    "                     node_exporter's textfile collector); exit 3 when a\n"
    "                     file cannot be read\n";

struct Options {
  std::optional<std::string> file;
  std::optional<std::string> command;
  std::optional<uint8_t> cycles;
  std::optional<uint16_t> days;
  bool clear_history = false;
  bool show = false;
  bool check = false;
  std::optional<uint16_t> critical;
  bool metrics = false;
  std::vector<std::string> files;  // every FILE given (several for --metrics)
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
    } else if (a == "--critical") {
      auto n = Number(value("--critical"), 0, 65535);
      if (!n) UsageError("the critical limit must be a whole number of days from 0 to 65535");
      o.critical = static_cast<uint16_t>(*n);
    } else if (a == "--metrics") {
      o.metrics = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a.size() > 1 && a[0] == '-') {
      UsageError("unknown option " + a);
    } else {
      o.files.push_back(a);
    }
  }
  if (!o.files.empty()) o.file = o.files.front();
  if (o.files.size() > 1 && !o.metrics) UsageError("only one FILE may be given");
  if (o.show + o.check + o.metrics > 1) UsageError("--show, --check and --metrics go alone");
  if ((o.show || o.check || o.metrics) && o.Changes())
    UsageError("--show, --check and --metrics change nothing; give them alone");
  if (o.critical && !o.check) UsageError("--critical goes with --check");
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

// Loads the record of `name` for looking only, which needs no more than
// read access; false, with the reason, when it cannot be read as one.
bool LoadForLooking(const std::string& name, std::string* why) {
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

// The loaded record as the monitoring outputs report it.
struct DueState {
  bool has_backup;     // at least one backup is recorded
  uint16_t days;       // days since the last one, as the reminder counts them
  bool due;            // the reminder would ask
  int entries;         // history entries in use
  int16_t last;        // the entry of the last backup, 0 for none
};

DueState LoadedDueState() {
  FORCEBACKUP = false;
  GETDATES();
  DAYSELAPSED = ElapsedDays();
  DueState state{};
  state.last = FINDLASTBACK();
  state.has_backup = state.last != 0;
  state.days = DAYSELAPSED;
  state.due = !WithinLimit();
  for (int i = 1; i <= kHistorySize; ++i) state.entries += HISTORY[i].NUMBER != 0;
  return state;
}

// The monitoring-plugin status line: "KELVANE STATUS - text | perfdata", the
// days with the limit as warning threshold and the critical one if given.
[[noreturn]] void Check(std::optional<uint16_t> critical) {
  const DueState state = LoadedDueState();
  const std::string since = PLURAL(state.days, "day") + " since the last backup";
  std::string line;
  int code;
  if (critical && state.has_backup && state.days > *critical) {
    line = "KELVANE CRITICAL - " + since + ", past the " + INTSTR(*critical, 0) + " day critical limit";
    code = kExitCritical;
  } else if (!state.due) {
    line = "KELVANE OK - " + since + ", within the " + INTSTR(MAXDAYS, 0) + " day limit";
    code = 0;
  } else if (!state.has_backup) {
    line = "KELVANE WARNING - no backup is recorded";
    code = kExitDue;
  } else if (MAXDAYS == 0) {
    line = "KELVANE WARNING - " + since + "; the limit 0 asks at every start";
    code = kExitDue;
  } else {
    line = "KELVANE WARNING - " + since + ", past the " + INTSTR(MAXDAYS, 0) + " day limit";
    code = kExitDue;
  }
  line += " | days_since_backup=" + (state.has_backup ? INTSTR(state.days, 0) : std::string("U")) + ";" +
          INTSTR(MAXDAYS, 0) + ";" + (critical ? INTSTR(*critical, 0) : std::string()) + ";0" +
          " entries=" + INTSTR(state.entries, 0) + ";;;0;" + INTSTR(kHistorySize, 0);
  ConsoleWriteLn(line);
  Halt(code);
}

// One file's values for --metrics; `readable` false leaves the rest unset.
struct FileMetrics {
  std::string label;
  bool readable = false;
  DueState state{};
  uint16_t limit = 0;
  int64_t last_time = 0;
  uint8_t sets = 0;
  uint8_t next = 0;
};

// A label value of the text exposition format.
std::string LabelValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

FileMetrics MeasureFile(const std::string& name) {
  FileMetrics m;
  m.label = name;
  CONFIGNAME = name;
  std::string why;
  if (!LoadForLooking(CONFIGNAME, &why)) return m;
  m.readable = true;
  m.state = LoadedDueState();
  m.limit = MAXDAYS;
  m.sets = CYCLES;
  m.next = NEXTCYCLE(m.state.last);
  if (m.state.has_backup) {
    const BACKHISTTYPE& e = HISTORY[m.state.last];
    m.last_time = LocalUnixTime(e.YEAR, e.MONTH, e.DAY, e.HOUR, e.MIN);
  }
  return m;
}

// Prometheus text exposition of every FILE, one family per value with one
// sample per file; a file that cannot be read has only its
// kelvane_config_readable sample, 0. Exit 3 when any could not be read.
[[noreturn]] void Metrics(const std::vector<std::string>& names) {
  std::vector<FileMetrics> files;
  std::set<std::string> seen;
  for (const std::string& name : names) {
    if (seen.insert(name).second) files.push_back(MeasureFile(name));
  }
  std::string out;
  auto family = [&](const char* metric, const char* help, auto value) {
    std::string samples;
    for (const FileMetrics& m : files) {
      std::optional<std::string> v = value(m);
      if (v) samples += std::string(metric) + "{file=\"" + LabelValue(m.label) + "\"} " + *v + "\n";
    }
    if (samples.empty()) return;
    out += std::string("# HELP ") + metric + " " + help + "\n";
    out += std::string("# TYPE ") + metric + " gauge\n";
    out += samples;
  };
  auto number = [](int64_t n) { return std::optional<std::string>(std::to_string(n)); };
  const std::optional<std::string> none;
  family("kelvane_config_readable",
         "1 when the Kelvane configuration file could be read, 0 when it could not (its other values are then missing).",
         [&](const FileMetrics& m) { return number(m.readable); });
  family("kelvane_day_count_since_backup", "Calendar days since the last recorded backup, as the reminder counts them against its day limit.",
         [&](const FileMetrics& m) { return m.readable && m.state.has_backup ? number(m.state.days) : none; });
  family("kelvane_day_limit", "Days allowed between backups (0: a reminder at every start).",
         [&](const FileMetrics& m) { return m.readable ? number(m.limit) : none; });
  family("kelvane_backup_due", "1 when a backup is due (the reminder would ask), 0 within the limit.",
         [&](const FileMetrics& m) { return m.readable ? number(m.state.due) : none; });
  family("kelvane_last_backup_timestamp_seconds", "Time of the last recorded backup, in seconds since 1970 (UTC).",
         [&](const FileMetrics& m) { return m.readable && m.state.has_backup ? number(m.last_time) : none; });
  family("kelvane_history_entries", "Recorded backups in the history (at most 5).",
         [&](const FileMetrics& m) { return m.readable ? number(m.state.entries) : none; });
  family("kelvane_medium_sets", "Medium sets used in turn.",
         [&](const FileMetrics& m) { return m.readable ? number(m.sets) : none; });
  family("kelvane_next_medium_set", "The medium set the next backup goes to (1 = A, 2 = B ...).",
         [&](const FileMetrics& m) { return m.readable ? number(m.next) : none; });
  ConsoleWrite(out);
  bool all_read = true;
  for (const FileMetrics& m : files) all_read = all_read && m.readable;
  Halt(all_read ? 0 : kExitUnreadable);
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
  if (o.metrics) {
    std::vector<std::string> names;
    for (const std::string& file : o.files) names.push_back(Cap255(DosNameOfHostPath(file)));
    if (names.empty()) names.push_back(Cap255(PROGDIR + "Kelvane.KVC"));
    Metrics(names);
  }
  // FILE is the file named, exactly; a change is made only to a file that
  // the reminder would read when given the same name.
  CONFIGNAME = o.file ? Cap255(DosNameOfHostPath(*o.file)) : Cap255(PROGDIR + "Kelvane.KVC");
  const std::string unreachable = o.file && !(o.show || o.check) ? UnreachableBecause(*o.file) : "";

  // Showing and checking need only read access, to the file as it is named.
  if (o.show || o.check) {
    std::string why;
    if (!LoadForLooking(CONFIGNAME, &why)) {
      // A monitoring plugin reports on standard output, with its status word.
      if (o.check) {
        ConsoleWriteLn("KELVANE UNKNOWN - " + why);
        Halt(kExitUnreadable);
      }
      Fail(kExitUnreadable, why);
    }
    if (o.show) Show();
    Check(o.critical);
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
    } else if (error != kFileNotFound && error != kPathNotFound) {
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
  } else if (error == kFileNotFound || error == kPathNotFound) {
    if (!change.command) UsageError(CONFIGNAME + " does not exist yet; give --command to create it");
  } else {
    // Readable but not to be written (or not lockable): the save fails.
    ByteFile probe;
    if (error == kAccessDenied && ResetFileForReading(probe, CONFIGNAME) != 0) CannotRead();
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
