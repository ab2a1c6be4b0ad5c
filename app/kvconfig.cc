#include "app/kvconfig.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/block.h"
#include "app/config.h"
#include "app/kelvane.h"
#include "app/kvconfig_dialogue.h"
#include "app/kvconfig_monitor.h"
#include "app/kvconfig_program.h"
#include "app/kvconfig_record.h"
#include "app/record_file.h"
#include "platform/dos/dos.h"
#include "support/envir.h"
#include "support/strings.h"

namespace kelvane {

using namespace kvconfig;

namespace {

const char* const kUsage =
    "Usage: kvconfig [FILE] [--command CMD] [--cycles N] [--days N] [--clear-history]\n"
    "       kvconfig [FILE] --show\n"
    "       kvconfig [FILE] --check [--critical DAYS]\n"
    "       kvconfig [FILE...] --metrics [--output PROM]\n"
    "       kvconfig --help | --version\n"
    "\n"
    "Writes the configuration and history file of the Kelvane backup reminder.\n"
    "With no option it asks for each setting in turn (in a terminal).\n"
    "\n"
    "  FILE               the file (default: Kelvane.KVC beside the program,\n"
    "                     ~/.config/kelvane/Kelvane.KVC when installed)\n"
    "  --command CMD      the backup program and its parameters; the program\n"
    "                     is a name looked for along PATH (restic, borg,\n"
    "                     rsync, backup.bat), or a path, stored whole\n"
    "                     (/usr/bin/rsync, ~/bin/backup, bin/backup):\n"
    "                       --command 'restic -r /srv/restic backup /home'\n"
    "                       --command 'borg create /srv/borg::{now} /home'\n"
    "                       --command '/usr/bin/rsync -a /home/ /media/usb/'\n";
// The help goes on after the line of --cycles, which names the medium sets
// allowed.
const char* const kUsageAfterCycles =
    "  --days N           days allowed between backups, 0 to 65535\n"
    "                     (0: remind at every start)\n"
    "  --clear-history    forget the recorded backups\n"
    "  --show             print the settings and the last five backups\n"
    "  --check            a monitoring plugin's status line; exit 0 OK within\n"
    "                     the limit, 1 WARNING past it or with no backup,\n"
    "                     2 CRITICAL past --critical DAYS (or no backup),\n"
    "                     3 UNKNOWN when the file cannot be read or the\n"
    "                     command line is wrong\n"
    "  --critical DAYS    with --check: CRITICAL past DAYS days since the last\n"
    "                     backup\n"
    "  --metrics          the state of each FILE as Prometheus metrics (for\n"
    "                     node_exporter's textfile collector); exit 3 when a\n"
    "                     file cannot be read\n"
    "  --output PROM      --metrics into the file PROM, replaced whole\n";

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
  std::optional<std::string> output;  // --metrics into this file, not standard output
  std::vector<std::string> files;     // every FILE given (several for --metrics)
  bool help = false;
  bool version = false;
  // Tests whether a setting was given, not its value: --days 0 holds a zero and still counts as a
  // change.
  bool Changes() const { return command || cycles || days || clear_history; }
};

// A mistake on the command line, said the way the caller reads answers: a
// monitoring engine reads a plugin's one line on standard output, and takes
// any exit code but 0 to 3 for a failed check of its own.
[[noreturn]] void BadUsage(bool plugin, const std::string& message) {
  if (plugin) CheckUnknown(message + " (see kvconfig --help)");
  UsageError(message);
}

Options Parse(const std::vector<std::string>& args) {
  Options o;
  bool plugin = false;
  for (size_t i = 1; i < args.size(); ++i) plugin = plugin || args[i] == "--check";
  const auto bad = [plugin](const std::string& message) { BadUsage(plugin, message); };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* flag) -> std::string {
      if (i + 1 >= args.size()) bad(std::string(flag) + " needs a value");
      return args[++i];
    };
    if (a == "--command") {
      std::string why;
      o.command = StoredCommand(value("--command"), &why);
      if (!why.empty()) bad(why);
    } else if (a == "--cycles") {
      auto n = Number(value("--cycles"), 1, MAXCYCLE);
      if (!n) bad(CyclesProblem());
      o.cycles = static_cast<uint8_t>(*n);
    } else if (a == "--days") {
      auto n = Number(value("--days"), 0, 65535);
      if (!n) bad(DaysProblem());
      o.days = static_cast<uint16_t>(*n);
    } else if (a == "--clear-history") {
      o.clear_history = true;
    } else if (a == "--show") {
      o.show = true;
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--critical") {
      auto n = Number(value("--critical"), 0, 65535);
      if (!n) bad("the critical limit must be a whole number of days from 0 to 65535");
      o.critical = static_cast<uint16_t>(*n);
    } else if (a == "--metrics") {
      o.metrics = true;
    } else if (a == "--output") {
      o.output = value("--output");
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a.size() > 1 && a[0] == '-') {
      bad("unknown option " + DosTextOfHostText(a));
    } else {
      o.files.push_back(a);
    }
  }
  if (!o.files.empty()) o.file = o.files.front();
  if (o.files.size() > 1 && !o.metrics) bad("only one FILE may be given");
  if (o.show + o.check + o.metrics > 1) bad("--show, --check and --metrics go alone");
  if ((o.show || o.check || o.metrics) && o.Changes())
    bad("--show, --check and --metrics change nothing; give them alone");
  if (o.critical && !o.check) bad("--critical goes with --check");
  if (o.output && !o.metrics) bad("--output goes with --metrics");
  return o;
}

// The units kvconfig uses, started as the reminder starts them.
void StartUnits() {
  InitEnvir();
  InitBlock();
  InitConfig();
  FORCEBACKUP = false;
  DAYSELAPSED = 0;
  ForgetFileNames();
}

// Where the program has no folder of its own there is no default file, and
// nothing is looked at or written in its stead.
std::string DefaultFile(const Options& o) {
  if (!PROGDIR.empty()) return PROGDIR + "Kelvane.KVC";
  const std::string why = "there is no default file: " + ProgramFolder().why + "; name the FILE";
  if (o.check) CheckUnknown(why);
  Fail(o.show || o.metrics ? kExitUnreadable : kExitUsage, why);
}

[[noreturn]] void ShowHelp() {
  ConsoleWrite(kUsage + ("  --cycles N         medium sets used in turn, " + CyclesRange() + " (A, B, C ...)\n") +
               kUsageAfterCycles);
  Halt(0);
}

[[noreturn]] void ShowVersion() {
  ConsoleWriteLn(std::string("kvconfig (Kelvane) ") + VERSTR);
  Halt(0);
}

[[noreturn]] void ReportMetrics(const Options& o) {
  std::vector<std::string> names;
  for (const std::string& file : o.files) names.push_back(FileName(file));
  if (names.empty()) names.push_back(DefaultFile(o));
  Metrics(names, o.output);
}

// --show and --check: read access to the file exactly as named is enough.
[[noreturn]] void LookAtFile(const Options& o) {
  std::string why;
  if (!LoadForLooking(CONFIGNAME, &why)) {
    // The same failure goes out in two ways: as the plugin's UNKNOWN for --check, as an error with
    // its own exit code for --show.
    if (o.check) CheckUnknown(why);
    Fail(kExitUnreadable, why);
  }
  if (o.show) Show();
  Check(o.critical);
}

// A change is made only to a file that the reminder would read when given
// the same name.
void RefuseUnreachable(const Options& o) {
  // The default name is not tested, only one the user typed.
  if (!o.file) return;
  if (std::string why = UnreachableBecause(DosTextOfHostText(*o.file)); !why.empty()) Fail(kExitUsage, why);
}

// The dialogue asks with the settings as they stand now and holds no lock
// while the user types; its answers are returned as options.
Options AskForSettings(const Options& o) {
  if (!InputIsTerminal())
    UsageError(
        "standard input is not a terminal, so there is no one to ask; give the settings as "
        "options: kvconfig [FILE] --command CMD --cycles N --days N");
  ByteFile file;
  int error = ResetFileForReading(file, CONFIGNAME);
  if (error == 0) {
    CurrentRecord() = ReadConfigFile(file);
    CloseAfterReading(file);
  } else if (error != kFileNotFound && error != kPathNotFound) {
    CannotRead();
  }
  Dialogue(error == 0);
  Options change = o;
  change.command = BACKCOMM;
  change.cycles = CYCLES;
  change.days = MAXDAYS;
  const std::string name = CONFIGNAME;
  InitConfig();
  CONFIGNAME = name;
  return change;
}

// The read, the change and the write under the file's lock, so that a
// change made meanwhile by another writer is neither lost nor undone.
[[noreturn]] void UpdateUnderLock(const Options& change) {
  RecordUpdate update(CONFIGNAME, Waiter::kKvconfig, ShownName(CONFIGNAME));
  const int error = update.Hold();
  const bool exists = error == 0;
  if (exists) {
    DecodedRecord found = update.Read();
    if (std::string why = LayoutProblem(found.fault); !why.empty()) Fail(kExitUnreadable, CONFIGNAME + why);
    CurrentRecord() = found.record;
  } else if (error == kFileNotFound || error == kPathNotFound) {
    if (!change.command) UsageError(CONFIGNAME + " does not exist yet; give --command to create it");
  } else if (error == kSharingViolation) {
    Fail(kSaveFailedExit, "another program still holds " + CONFIGNAME + "; nothing was changed");
  } else {
    // Readable but not to be written (or not lockable): the save fails.
    const std::string reason = FileFailureReason();
    ByteFile probe;
    if (error == kAccessDenied && ResetFileForReading(probe, CONFIGNAME) != 0) CannotRead();
    update.FailToOpen(reason);
  }
  if (change.command) BACKCOMM = *change.command;
  if (change.cycles) CYCLES = *change.cycles;
  if (change.days) MAXDAYS = *change.days;
  // An empty entry is written as zeros: what it held is never read.
  for (BACKHISTTYPE& entry : HISTORY)
    if (change.clear_history || entry.NUMBER == 0) entry = BACKHISTTYPE{};

  if (std::string why = LayoutProblem(DecodeRecord(EncodeRecord(CurrentRecord())).fault); !why.empty())
    Fail(kExitUnreadable, CONFIGNAME + why);
  if (!exists && update.HoldNew(CONFIGNAME) != 0) update.FailToOpen();
  update.Commit(CurrentRecord());
  ConsoleWriteLn("Wrote " + ShownName(CONFIGNAME));
  Halt(0);
}

}  // namespace

void KvconfigMain() {
  StartUnits();
  const Options o = Parse(ProgramArguments());
  if (o.help) ShowHelp();
  if (o.version) ShowVersion();
  if (o.metrics) ReportMetrics(o);
  // FILE is the file named, exactly.
  CONFIGNAME = o.file ? FileName(*o.file) : DefaultFile(o);
  if (o.show || o.check) LookAtFile(o);
  RefuseUnreachable(o);
  UpdateUnderLock(o.Changes() ? o : AskForSettings(o));
}

}  // namespace kelvane
