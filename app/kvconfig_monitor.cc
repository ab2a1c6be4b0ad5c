#include "app/kvconfig_monitor.h"

#include <set>

#include "app/block.h"
#include "app/config.h"
#include "app/history.h"
#include "app/kelvane.h"
#include "app/kvconfig_record.h"
#include "app/record_file.h"
#include "platform/dos/dos.h"
#include "support/convert.h"
#include "support/strings.h"

namespace kelvane::kvconfig {

namespace {

constexpr int kExitCritical = 2;  // --check, past --critical DAYS

// The loaded record as the monitoring outputs report it. A monitor asks
// whether a machine is behind on its backups, which is not the reminder's
// question: with the limit 0 the reminder asks at every start, but a machine
// backed up today is not overdue.
struct DueState {
  bool has_backup;  // at least one backup is recorded
  uint16_t days;    // days since the last one, as the reminder counts them
  bool overdue;     // none recorded, or more days than the limit since it
  int entries;      // history entries in use
  int16_t last;     // the entry of the last backup, 0 for none
};

DueState LoadedDueState() {
  FORCEBACKUP = false;
  GETDATES();
  DAYSELAPSED = ElapsedDays();
  DueState state{};
  state.last = FINDLASTBACK();
  state.has_backup = state.last != 0;
  state.days = DAYSELAPSED;
  state.overdue = !state.has_backup || state.days > MAXDAYS;
  for (int i = 1; i <= kHistorySize; ++i) state.entries += HISTORY[i].NUMBER != 0;
  return state;
}

// Plugin status text keeps to one line and off the characters that engines
// read as the start of performance data or as a field separator.
std::string StatusText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += '/';
    } else if (c == ';') {
      out += ',';
    } else if (static_cast<unsigned char>(c) < 32) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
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

FileMetrics MeasureFile(const std::string& name, const std::string& label) {
  FileMetrics m;
  m.label = label;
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

// The length of the UTF-8 sequence at `at` (shortest form, no surrogate, at
// most U+10FFFF), 0 when the byte there starts none.
size_t Utf8Length(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(at);
  if (b < 0x80) return 1;
  size_t len;
  uint32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07;
  } else {
    return 0;
  }
  if (at + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// How many bytes at `at` a label writes as \xHH each: a control character
// (ControlLength) or a byte that is not part of UTF-8; 0 for text kept as
// it stands.
size_t EscapedLength(std::string_view s, size_t at) {
  if (size_t control = ControlLength(s, at); control > 0) return control;
  return Utf8Length(s, at) == 0 ? 1 : 0;
}

}  // namespace

std::string LabelText(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\\') {
      size_t end = i;
      while (end < s.size() && s[end] == '\\') ++end;
      const bool escape_follows = end < s.size() && (EscapedLength(s, end) > 0 ||
                                                     (s[end] == 'x' && end + 2 < s.size() &&
                                                      IsHexDigit(s[end + 1]) && IsHexDigit(s[end + 2])));
      out.append(escape_follows ? 2 * (end - i) : end - i, '\\');
      i = end;
      continue;
    }
    if (size_t escaped = EscapedLength(s, i); escaped > 0) {
      for (; escaped > 0; --escaped) AppendHexEscape(static_cast<uint8_t>(s[i++]), &out);
      continue;
    }
    const size_t len = Utf8Length(s, i);
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string LabelValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UPCASE(a[i]) != UPCASE(b[i])) return false;
  return true;
}

// Opens `output` (a host path, as given) to take the metrics whole, or ends
// the program: the text must never replace a file reported on (`paths`),
// under any spelling, a case variant included, nor any file that reads as a
// configuration file.
void OpenOutput(const std::string& output, const std::vector<std::string>& paths, ByteFile* file) {
  const std::string shown = DosTextOfHostText(output);
  const std::string name = DosNameOfHostPath(output);
  if (name.empty())
    Fail(kExitUsage, "--output " + shown + " cannot be named to this program; nothing was written");
  const int error = RewriteFileAsWritten(*file, name);
  if (error == kPathNotFound)
    Fail(kSaveFailedExit, "cannot write " + shown + ": its folder does not exist; nothing was written");
  if (error != 0) SAVEFAILED("Error opening output file - ", ShownName(shown));
  // The file the text would replace, and the one the name leads to where
  // letters are not told apart by case.
  const std::string targets[] = {FileIdentity(*file), HostPathOf(name)};
  for (const std::string& target : targets)
    for (const std::string& path : paths)
      if (!target.empty() && SameLetters(target, path))
        Fail(kExitUsage,
             "--output " + shown + " is " + DosTextOfHostText(path) + ", a file reported on; nothing was written");
  ByteFile there;
  if (ResetFileForReading(there, DosNameOfHostPath(targets[0])) == 0) {
    const RecordFault fault = DecodeRecord(ReadRecordBytes(there)).fault;
    CloseAfterReading(there);
    if (fault != RecordFault::kNotARecord)
      Fail(kExitUsage, "--output " + shown + " reads as a Kelvane configuration file; nothing was written");
  }
}

}  // namespace

void CheckUnknown(const std::string& why) {
  ConsoleWriteLn("KELVANE UNKNOWN - " + StatusText(ShownName(why)));
  Halt(kExitUnreadable);
}

void Check(std::optional<uint16_t> critical) {
  const DueState state = LoadedDueState();
  const std::string since = PLURAL(state.days, "day") + " since the last backup";
  std::string text;
  int code;
  if (!state.has_backup) {
    text = "no backup is recorded";
    code = critical ? kExitCritical : kExitDue;
  } else if (critical && state.days > *critical) {
    text = since + ", past the " + INTSTR(*critical, 0) + " day critical limit";
    code = kExitCritical;
  } else if (state.overdue) {
    text = since + ", past the " + INTSTR(MAXDAYS, 0) + " day limit";
    code = kExitDue;
  } else {
    text = since + ", within the " + INTSTR(MAXDAYS, 0) + " day limit";
    code = 0;
  }
  static const char* const kStatus[] = {"OK", "WARNING", "CRITICAL"};
  std::string perf;
  if (state.has_backup)
    perf = "days_since_backup=" + INTSTR(state.days, 0) + ";" + INTSTR(MAXDAYS, 0) + ";" +
           (critical ? INTSTR(*critical, 0) : std::string()) + ";0 ";
  perf += "entries=" + INTSTR(state.entries, 0) + ";;;0;" + INTSTR(kHistorySize, 0);
  ConsoleWriteLn(std::string("KELVANE ") + kStatus[code] + " - " + StatusText(text) + " | " + perf);
  Halt(code);
}

void Metrics(const std::vector<std::string>& names, const std::optional<std::string>& output) {
  std::vector<FileMetrics> files;
  std::set<std::string> seen;
  std::vector<std::string> paths;  // of the files reported on
  for (const std::string& name : names) {
    std::string path = HostPathOfFile(name);
    if (path.empty()) path = name;
    if (!seen.insert(path).second) continue;
    paths.push_back(path);
    files.push_back(MeasureFile(name, LabelValue(LabelText(path))));
  }
  std::string out;
  auto family = [&](const char* metric, const char* help, auto value) {
    std::string samples;
    for (const FileMetrics& m : files) {
      std::optional<std::string> v = value(m);
      if (v) samples += std::string(metric) + "{path=\"" + m.label + "\"} " + *v + "\n";
    }
    if (samples.empty()) return;
    out += std::string("# HELP ") + metric + " " + help + "\n";
    out += std::string("# TYPE ") + metric + " gauge\n";
    out += samples;
  };
  auto number = [](int64_t n) { return std::optional<std::string>(std::to_string(n)); };
  const std::optional<std::string> none;
  family("kelvane_config_readable",
         "1 when the Kelvane configuration file could be read, 0 when it could not (its other values are then "
         "missing).",
         [&](const FileMetrics& m) { return number(m.readable); });
  family("kelvane_day_count_since_backup",
         "Calendar days since the last recorded backup, from the local dates the history holds, as the reminder "
         "counts them against its day limit.",
         [&](const FileMetrics& m) { return m.readable && m.state.has_backup ? number(m.state.days) : none; });
  family("kelvane_day_limit", "Calendar days allowed between backups (0: the reminder asks at every start).",
         [&](const FileMetrics& m) { return m.readable ? number(m.limit) : none; });
  family("kelvane_backup_overdue",
         "1 when no backup is recorded or more days than the limit have passed since the last one, 0 otherwise "
         "(a backup today is never overdue).",
         [&](const FileMetrics& m) { return m.readable ? number(m.state.overdue) : none; });
  family("kelvane_last_backup_timestamp_seconds",
         "When the last recorded backup was made, in seconds since 1970-01-01 UTC (the history holds local time, "
         "read in this machine's time zone).",
         [&](const FileMetrics& m) { return m.readable && m.state.has_backup ? number(m.last_time) : none; });
  family("kelvane_history_entries", "Recorded backups in the history (at most 5).",
         [&](const FileMetrics& m) { return m.readable ? number(m.state.entries) : none; });
  family("kelvane_medium_sets", "Medium sets used in turn.",
         [&](const FileMetrics& m) { return m.readable ? number(m.sets) : none; });
  family("kelvane_next_medium_set", "The medium set the next backup goes to (1 = A, 2 = B ...).",
         [&](const FileMetrics& m) { return m.readable ? number(m.next) : none; });
  if (output) {
    // A save of its own, so that the collector reads the old text or the
    // new, never a part, and the old stays when this one cannot be written.
    ByteFile file;
    OpenOutput(*output, paths, &file);
    WriteWholeFile(file, out, ShownName(DosTextOfHostText(*output)));
  } else {
    ConsoleWriteHostText(out);
  }
  bool all_read = true;
  for (const FileMetrics& m : files) all_read = all_read && m.readable;
  Halt(all_read ? 0 : kExitUnreadable);
}

}  // namespace kelvane::kvconfig
