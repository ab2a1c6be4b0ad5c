#include "app/kvconfig_monitor.h"

#include <set>

#include "app/config.h"
#include "app/history.h"
#include "app/kelvane.h"
#include "app/kvconfig_record.h"
#include "platform/dos/dos.h"
#include "support/convert.h"
#include "support/strings.h"

namespace kelvane::kvconfig {

namespace {

constexpr int kExitCritical = 2;  // --check, past --critical DAYS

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

}  // namespace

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

}  // namespace kelvane::kvconfig
