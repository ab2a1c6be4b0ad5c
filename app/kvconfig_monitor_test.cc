// kvconfig's outputs for monitoring systems: the plugin status line of
// --check and the Prometheus text of --metrics, each parsed by the rules of
// its format rather than compared as a whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "app/block.h"
#include "app/kelvane.h"
#include "app/kvconfig_monitor.h"
#include "app/kvconfig_test.h"
#include "platform/dos/pc_keys.h"

namespace kelvane {
namespace {

class Monitor : public Kvconfig {};

// One performance datum: 'label'=value[UOM];[warn];[crit];[min];[max].
struct PerfDatum {
  std::string value, uom, warn, crit, min, max;
};

// A plugin's output by the monitoring-plugin guidelines: one line,
// "SERVICE STATUS - text", then " | " and blank-separated performance data.
// Fails the test where the line breaks a rule.
struct PluginOutput {
  std::string status, text;
  std::map<std::string, PerfDatum> perf;
};

PluginOutput ParsePluginLine(const std::string& output) {
  PluginOutput out;
  // No ';' in the text either: Nagios takes it for a field separator.
  static const std::regex line(
      R"re(^KELVANE (OK|WARNING|CRITICAL|UNKNOWN) - ([^|;\n]*[^ |;\n])(?: \| ([^|\n]+))?\n$)re");
  std::smatch m;
  if (!std::regex_match(output, m, line)) {
    ADD_FAILURE() << "not a plugin status line: " << output;
    return out;
  }
  out.status = m[1];
  out.text = m[2];
  std::string perf = m[3];
  // A threshold is a range: [@][start:][end], start may be ~.
  static const std::string number = R"(-?[0-9]+(?:\.[0-9]+)?)";
  static const std::string range = "(?:@?(?:(?:" + number + "|~):)?(?:" + number + ")?)";
  // Trailing fields that are left empty may be dropped with their ';'.
  static const std::regex datum("^('[^'=]+'|[^' =]+)=(" + number + ")(s|%|B|KB|MB|TB|c)?(?:;(" + range + ")(?:;(" +
                                range + ")(?:;(" + number + ")?(?:;(" + number + ")?)?)?)?)?$");
  size_t at = 0;
  while (at < perf.size()) {
    size_t end = perf.find(' ', at);
    if (end == std::string::npos) end = perf.size();
    std::string item = perf.substr(at, end - at);
    std::smatch d;
    if (!std::regex_match(item, d, datum)) {
      ADD_FAILURE() << "not a performance datum: " << item;
    } else {
      EXPECT_EQ(out.perf.count(d[1]), 0u) << "label twice: " << d[1];
      out.perf[d[1]] = PerfDatum{d[2], d[3], d[4], d[5], d[6], d[7]};
    }
    at = end + 1;
  }
  return out;
}

TEST_F(Monitor, CheckAgreesWithTheReminder) {
  struct Case {
    uint16_t maxdays;
    std::vector<TestEntry> history;
    int code;
    const char* line;
    bool reminder_asks;
    // clang-format off
  } cases[] = {
      {7, {{1, 1991, 3, 5, 14, 5}}, 0, "KELVANE OK - 3 days since the last backup, within the 7 day limit\n", false},
      {3, {{1, 1991, 3, 5, 14, 5}}, 0, "KELVANE OK - 3 days since the last backup, within the 3 day limit\n", false},
      {2, {{1, 1991, 3, 5, 14, 5}}, 1, "KELVANE WARNING - 3 days since the last backup, past the 2 day limit\n", true},
      {7, {}, 1, "KELVANE WARNING - no backup is recorded\n", true},
      // The limit 0 reminds at every start, but a backup made today is not
      // overdue; from the next day on it is.
      {0, {{1, 1991, 3, 8, 8, 0}}, 0, "KELVANE OK - 0 days since the last backup, within the 0 day limit\n", true},
      {0, {{1, 1991, 3, 7, 23, 59}}, 1, "KELVANE WARNING - 1 day since the last backup, past the 0 day limit\n", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    host.AddFile(kDefault, ConfigFileBytes("BACKUP", 1, c.maxdays, c.history));
    EXPECT_EQ(Run({"--check"}), c.code) << c.line;
    EXPECT_EQ(host.console.substr(0, host.console.find(" | ")) + "\n", c.line);
    // The reminder on the same file: the note exactly when --check says OK.
    MemoryHost reminder;
    reminder.SetProgramPath("C:\\UTIL\\KELVANE.EXE");
    reminder.SetClock(DosDate{1991, 3, 8, 5}, DosTime{9, 30, 0, 0});
    reminder.AddFile(kDefault, *host.FileData(kDefault));
    reminder.QueueKey(KeyForChar('n'));
    EXPECT_EQ(reminder.Run(+[] { KelvaneMain(); }), 0);
    EXPECT_EQ(reminder.screen_opens == 1, c.reminder_asks) << c.line;
  }
}

TEST_F(Monitor, CheckIsAPluginStatusLine) {
  struct Case {
    uint16_t maxdays;
    std::vector<TestEntry> history;
    std::vector<std::string> extra;
    int code;
    const char* status;
    const char* text;
    const char* days;  // the days datum: value;warn;crit ("": none)
    const char* entries;
    // clang-format off
  } cases[] = {
      {7, {{1, 1991, 3, 5, 14, 5}}, {}, 0, "OK", "3 days since the last backup, within the 7 day limit", "3;7;", "1"},
      {1, {{1, 1991, 3, 5, 14, 5}, {2, 1991, 3, 6, 9, 0}}, {}, 1, "WARNING",
       "2 days since the last backup, past the 1 day limit", "2;1;", "2"},
      {2, {{1, 1991, 2, 20, 14, 5}}, {"--critical", "16"}, 1, "WARNING",
       "16 days since the last backup, past the 2 day limit", "16;2;16", "1"},
      {2, {{1, 1991, 2, 20, 14, 5}}, {"--critical", "14"}, 2, "CRITICAL",
       "16 days since the last backup, past the 14 day critical limit", "16;2;14", "1"},
      {2, {{1, 1991, 2, 20, 14, 5}, {2, 1991, 2, 21, 8, 0}}, {"--critical", "10"}, 2, "CRITICAL",
       "15 days since the last backup, past the 10 day critical limit", "15;2;10", "2"},
      {7, {{1, 1991, 3, 5, 14, 5}}, {"--critical", "2"}, 2, "CRITICAL",
       "3 days since the last backup, past the 2 day critical limit", "3;7;2", "1"},
      {0, {{1, 1991, 3, 8, 8, 0}}, {}, 0, "OK", "0 days since the last backup, within the 0 day limit", "0;0;", "1"},
      {0, {{1, 1991, 3, 7, 8, 0}}, {"--critical", "3"}, 1, "WARNING",
       "1 day since the last backup, past the 0 day limit", "1;0;3", "1"},
      {7, {{1, 1991, 3, 8, 8, 0}}, {"--critical", "0"}, 0, "OK", "0 days since the last backup, within the 7 day limit",
       "0;7;0", "1"},
      // Never backed up is as far behind as a machine can be; no value
      // stands for the days since.
      {7, {}, {}, 1, "WARNING", "no backup is recorded", "", "0"},
      {7, {}, {"--critical", "3"}, 2, "CRITICAL", "no backup is recorded", "", "0"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string bytes = ConfigFileBytes("BACKUP", 3, c.maxdays, c.history);
    host.AddFile(kDefault, bytes);
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(Run(args), c.code) << c.text;
    PluginOutput out = ParsePluginLine(host.console);
    EXPECT_EQ(out.status, c.status) << host.console;
    EXPECT_EQ(out.text, c.text);
    ASSERT_EQ(out.perf.count("entries"), 1u) << host.console;
    ASSERT_EQ(out.perf.count("days_since_backup"), *c.days ? 1u : 0u) << host.console;
    if (*c.days) {
      const PerfDatum& days = out.perf["days_since_backup"];
      EXPECT_EQ(days.value + ";" + days.warn + ";" + days.crit, c.days) << host.console;
      EXPECT_EQ(days.warn, std::to_string(c.maxdays));  // the limit is the warning threshold
      EXPECT_EQ(days.min, "0");
      // The state is the one the thresholds give: a value above a threshold
      // alerts, one at it does not.
      const int value = std::stoi(days.value);
      const int by_thresholds = !days.crit.empty() && value > std::stoi(days.crit) ? 2
                                : value > std::stoi(days.warn)                     ? 1
                                                                                   : 0;
      EXPECT_EQ(by_thresholds, c.code) << host.console;
    }
    EXPECT_EQ(out.perf["entries"].value, c.entries);
    EXPECT_EQ(out.perf["entries"].max, "5");
    EXPECT_EQ(host.errors, "");
    EXPECT_EQ(host.FileData(kDefault), bytes);  // never written
    EXPECT_EQ(host.screen_opens, 0);
  }
}

TEST_F(Monitor, CheckSaysUnknownOnItsOwnOutput) {
  host.AddFile("C:\\WORK\\SHORT.KVC", ConfigFileBytes("B", 1, 7, {}).substr(0, 30));
  for (const char* file : {"C:\\WORK\\NONE.KVC", "C:\\WORK\\SHORT.KVC", "C:\\WORK"}) {
    EXPECT_EQ(Run({file, "--check", "--critical", "9"}), 3) << file;
    PluginOutput out = ParsePluginLine(host.console);
    EXPECT_EQ(out.status, "UNKNOWN") << host.console;
    EXPECT_NE(out.text.find(file), std::string::npos) << out.text;
    EXPECT_EQ(host.errors, "");
  }
  EXPECT_EQ(host.FileData("C:\\WORK\\NONE.KVC"), std::nullopt);
}

TEST_F(Monitor, OptionsThatDoNotFit) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--critical", "3"}, "--critical goes with --check"},
      {{"--metrics", "--days", "3"}, "--show, --check and --metrics change nothing"},
      {{"--output", "x.prom"}, "--output goes with --metrics"},
      {{"--metrics", "--output"}, "--output needs a value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), 2) << c.message;
    EXPECT_NE(host.errors.find(c.message), std::string::npos) << host.errors;
    EXPECT_EQ(host.console, "");
  }
}

// A check called wrongly is UNKNOWN with one line saying why, wherever
// --check stands on the command line: an engine shows any other exit code,
// or a silent plugin, as a failed check of its own.
TEST_F(Monitor, AMistypedCheckIsUnknown) {
  host.AddFile(kDefault, ConfigFileBytes("BACKUP", 1, 7, {}));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--check", "--critical", "14d"}, "the critical limit must be a whole number of days from 0 to 65535"},
      {{"--check", "--critical", "-1"}, "the critical limit must be a whole number of days from 0 to 65535"},
      {{"--check", "--critical"}, "--critical needs a value"},
      {{"--critical", "3", "--check", "--warning", "2"}, "unknown option --warning"},
      {{"a.kvc", "b.kvc", "--check"}, "only one FILE may be given"},
      {{"--check", "--metrics"}, "--show, --check and --metrics go alone"},
      {{"--days", "3", "--check"}, "--show, --check and --metrics change nothing"},
      {{"--check", "--days", "x"}, "the day limit must be"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), 3) << c.message;
    PluginOutput out = ParsePluginLine(host.console);
    EXPECT_EQ(out.status, "UNKNOWN") << host.console;
    EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
    EXPECT_EQ(host.errors, "");
  }
  // Neither separator of the plugin line in the text, even from a file name.
  host.AddFile("C:\\WORK\\A;B|C.KVC", "not one");
  EXPECT_EQ(Run({"C:\\WORK\\A;B|C.KVC", "--check"}), 3);
  EXPECT_EQ(ParsePluginLine(host.console).status, "UNKNOWN") << host.console;
}

// The text exposition format, read as a scraper would: families with one
// HELP and one TYPE line before their samples, each family in one piece.
struct Exposition {
  std::map<std::string, std::string> help, type;
  std::map<std::string, std::map<std::string, std::string>> samples;  // metric -> path label -> value
};

Exposition ParseExposition(const std::string& text) {
  Exposition e;
  static const std::regex help(R"re(^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+)$)re");
  static const std::regex type(R"re(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (gauge|counter|untyped)$)re");
  static const std::regex sample(
      R"re(^([a-zA-Z_:][a-zA-Z0-9_:]*)\{path="((?:[^"\\]|\\.)*)"\} (-?[0-9]+(?:\.[0-9]+)?)$)re");
  std::string current;
  std::set<std::string> done;
  size_t at = 0;
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  while (at < text.size()) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::smatch m;
    if (std::regex_match(line, m, help)) {
      EXPECT_TRUE(done.insert(m[1]).second) << "family split or repeated: " << m[1];
      current = m[1];
      e.help[current] = m[2];
    } else if (std::regex_match(line, m, type)) {
      EXPECT_EQ(m[1], current) << line;
      e.type[m[1]] = m[2];
    } else if (std::regex_match(line, m, sample)) {
      EXPECT_EQ(m[1], current) << "sample outside its family: " << line;
      EXPECT_EQ(e.type.count(m[1]), 1u) << line;
      std::string label;
      for (size_t i = 0; i < m[2].str().size(); ++i) {
        char c = m[2].str()[i];
        if (c == '\\') c = m[2].str()[++i] == 'n' ? '\n' : m[2].str()[i];
        label += c;
      }
      EXPECT_EQ(e.samples[m[1]].count(label), 0u) << "sample twice: " << line;
      e.samples[m[1]][label] = m[3];
    } else {
      ADD_FAILURE() << "not an exposition line: " << line;
    }
  }
  return e;
}

TEST_F(Monitor, MetricsOneFamilyPerValueOneSamplePerFile) {
  const std::string laptop = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 1, 14, 5}, {2, 1991, 3, 5, 20, 45}});
  const std::string server = ConfigFileBytes("TAPE", 5, 1, {{1, 1991, 3, 6, 2, 0}});
  const std::string fresh = ConfigFileBytes("NEW", 2, 7, {});
  host.AddFile("C:\\WORK\\LAPTOP.KVC", laptop);
  host.AddFile("C:\\WORK\\SERVER.KVC", server);
  host.AddFile("C:\\WORK\\FRESH.KVC", fresh);
  host.utc_offset_seconds = 3600;  // the clock runs an hour ahead of UTC
  EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "C:\\WORK\\SERVER.KVC", "C:\\WORK\\FRESH.KVC", "--metrics"}), 0);
  EXPECT_EQ(host.errors, "");
  Exposition e = ParseExposition(host.console);
  const std::string L = "C:\\WORK\\LAPTOP.KVC", S = "C:\\WORK\\SERVER.KVC", F = "C:\\WORK\\FRESH.KVC";
  using Samples = std::map<std::string, std::string>;
  EXPECT_EQ(e.samples["kelvane_config_readable"], (Samples{{L, "1"}, {S, "1"}, {F, "1"}}));
  EXPECT_EQ(e.samples["kelvane_day_count_since_backup"], (Samples{{L, "3"}, {S, "2"}}));
  EXPECT_EQ(e.samples["kelvane_day_limit"], (Samples{{L, "7"}, {S, "1"}, {F, "7"}}));
  EXPECT_EQ(e.samples["kelvane_backup_overdue"], (Samples{{L, "0"}, {S, "1"}, {F, "1"}}));
  // 1991-03-05 20:45 an hour east of UTC is 19:45 UTC.
  EXPECT_EQ(e.samples["kelvane_last_backup_timestamp_seconds"], (Samples{{L, "668202300"}, {S, "668221200"}}));
  EXPECT_EQ(e.samples["kelvane_history_entries"], (Samples{{L, "2"}, {S, "1"}, {F, "0"}}));
  EXPECT_EQ(e.samples["kelvane_medium_sets"], (Samples{{L, "3"}, {S, "5"}, {F, "2"}}));
  EXPECT_EQ(e.samples["kelvane_next_medium_set"], (Samples{{L, "3"}, {S, "2"}, {F, "1"}}));
  EXPECT_EQ(e.samples.size(), 8u);
  for (const auto& [metric, samples] : e.samples) {
    EXPECT_EQ(e.type[metric], "gauge") << metric;
    EXPECT_FALSE(e.help[metric].empty()) << metric;
  }
  EXPECT_EQ(host.FileData("C:\\WORK\\LAPTOP.KVC"), laptop);
  EXPECT_EQ(host.FileData("C:\\WORK\\SERVER.KVC"), server);
  EXPECT_EQ(host.FileData("C:\\WORK\\FRESH.KVC"), fresh);
  EXPECT_EQ(host.screen_opens, 0);
}

TEST_F(Monitor, MetricsShowAnUnreadableFileAsUnknown) {
  const std::string good = ConfigFileBytes("BACKUP", 2, 7, {{1, 1991, 3, 5, 14, 5}});
  host.AddFile(kDefault, good);
  host.AddFile("C:\\WORK\\PHOTO.JPG", std::string(100, 'x'));
  EXPECT_EQ(Run({"C:\\WORK\\PHOTO.JPG", "C:\\WORK\\NONE.KVC", kDefault, "--metrics"}), 3);
  Exposition e = ParseExposition(host.console);
  using Samples = std::map<std::string, std::string>;
  const std::string D = "C:\\UTIL\\KELVANE.KVC";  // the host's own name of kDefault
  EXPECT_EQ(e.samples["kelvane_config_readable"],
            (Samples{{"C:\\WORK\\PHOTO.JPG", "0"}, {"C:\\WORK\\NONE.KVC", "0"}, {D, "1"}}));
  // The unreadable files have no value that could pass for a healthy one.
  for (const auto& [metric, samples] : e.samples) {
    if (metric == "kelvane_config_readable") continue;
    EXPECT_EQ(samples.size(), 1u) << metric;
    EXPECT_EQ(samples.count(D), 1u) << metric;
  }
  EXPECT_EQ(e.samples["kelvane_backup_overdue"], (Samples{{D, "0"}}));
  EXPECT_EQ(host.FileData("C:\\WORK\\NONE.KVC"), std::nullopt);
  EXPECT_EQ(host.FileData("C:\\WORK\\PHOTO.JPG"), std::string(100, 'x'));

  // Without FILE, the default file; alone and unreadable, still one sample.
  EXPECT_EQ(Run({"--metrics"}), 0);
  EXPECT_EQ(ParseExposition(host.console).samples["kelvane_day_limit"], (Samples{{D, "7"}}));
  host.RemoveFile(kDefault);
  EXPECT_EQ(Run({"--metrics"}), 3);
  EXPECT_EQ(host.console,
            "# HELP kelvane_config_readable 1 when the Kelvane configuration file could be read, 0 when it could "
            "not (its other values are then missing).\n"
            "# TYPE kelvane_config_readable gauge\n"
            "kelvane_config_readable{path=\"C:\\\\UTIL\\\\KELVANE.KVC\"} 0\n");
}

TEST_F(Monitor, MetricsLabelEachFileOnceByItsOwnName) {
  host.AddFile("C:\\WORK\\LAPTOP.KVC", ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 1, 14, 5}}));
  host.AddFile("C:\\WORK\\TODAY.KVC", ConfigFileBytes("BACKUP", 3, 0, {{1, 1991, 3, 8, 7, 0}}));
  host.AddFile("C:\\WORK\\YESTER.KVC", ConfigFileBytes("BACKUP", 3, 0, {{1, 1991, 3, 7, 7, 0}}));
  EXPECT_EQ(Run({"laptop.kvc", "C:\\WORK\\LAPTOP.KVC", "..\\work\\.\\Laptop.Kvc", "today.kvc", "yester.kvc",
                 "--metrics"}),
            0);
  Exposition e = ParseExposition(host.console);
  using Samples = std::map<std::string, std::string>;
  const std::string L = "C:\\WORK\\LAPTOP.KVC", T = "C:\\WORK\\TODAY.KVC", Y = "C:\\WORK\\YESTER.KVC";
  EXPECT_EQ(e.samples["kelvane_config_readable"], (Samples{{L, "1"}, {T, "1"}, {Y, "1"}}));
  // The limit 0: a backup today is not overdue, one yesterday is.
  EXPECT_EQ(e.samples["kelvane_backup_overdue"], (Samples{{L, "0"}, {T, "0"}, {Y, "1"}}));
  EXPECT_EQ(e.samples["kelvane_day_count_since_backup"], (Samples{{L, "7"}, {T, "0"}, {Y, "1"}}));
}

TEST_F(Monitor, MetricsEscapeWhatALabelCannotHold) {
  const std::string name = "C:\\WORK\\A\nB\"Q.KVC";
  host.AddFile(name, ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 5, 14, 5}}));
  EXPECT_EQ(Run({name, "--metrics"}), 0);
  // The line feed, a control, is written escaped, as the label's own text.
  EXPECT_NE(host.console.find("kelvane_day_limit{path=\"C:\\\\WORK\\\\A\\\\x0AB\\\"Q.KVC\"} 7\n"),
            std::string::npos)
      << host.console;
  EXPECT_EQ(ParseExposition(host.console).samples["kelvane_day_limit"],
            (std::map<std::string, std::string>{{"C:\\WORK\\A\\x0AB\"Q.KVC", "7"}}));
}

TEST(MetricsLabel, HostPathsStayDistinctAndReadable) {
  struct Case {
    const char* path;
    const char* label;
    // clang-format off
  } cases[] = {
      {"/home/ann/work.kvc", "/home/ann/work.kvc"},
      {"/home/ann/b\xC3\xBCro.kvc", "/home/ann/b\xC3\xBCro.kvc"},        // UTF-8 as it stands
      {"/home/ann/b\xFCro.kvc", "/home/ann/b\\xFCro.kvc"},               // Latin-1: escaped
      {"/home/ann/\xFF.kvc", "/home/ann/\\xFF.kvc"},                      // not the blank below
      {"/home/ann/ .kvc", "/home/ann/ .kvc"},
      {"/home/ann/\\xFF.kvc", "/home/ann/\\\\xFF.kvc"},                 // a backslash and "xFF" typed
      {"/home/ann/\\\xFF.kvc", "/home/ann/\\\\\\xFF.kvc"},            // a backslash, then the byte
      {"/home/ann/\xC3.kvc", "/home/ann/\\xC3.kvc"},                      // a cut sequence
      {"/home/ann/\xED\xA0\x80.kvc", "/home/ann/\\xED\\xA0\\x80.kvc"},  // a surrogate
      {"/home/ann/\xC0\xAF.kvc", "/home/ann/\\xC0\\xAF.kvc"},            // an overlong '/'
      {"C:\\Users\\ann\\work.kvc", "C:\\Users\\ann\\work.kvc"},        // Windows paths untouched
      {"C:\\xfiles\\a.kvc", "C:\\xfiles\\a.kvc"},
      {"C:\\xab\\a.kvc", "C:\\\\xab\\a.kvc"},
      // Controls, DEL and C1 controls, which a terminal acts on, escaped.
      {"/home/ann/\x1b]2;PWNED\x07.kvc", "/home/ann/\\x1B]2;PWNED\\x07.kvc"},
      {"/home/ann/\x1b[2J.kvc", "/home/ann/\\x1B[2J.kvc"},
      {"/home/ann/a\nb.kvc", "/home/ann/a\\x0Ab.kvc"},
      {"/home/ann/\x7f.kvc", "/home/ann/\\x7F.kvc"},
      {"/home/ann/\xC2\x9B" "2J.kvc", "/home/ann/\\xC2\\x9B2J.kvc"},  // U+009B, the CSI
      {"/home/ann/\xC2\xA0.kvc", "/home/ann/\xC2\xA0.kvc"},          // U+00A0 is no control
      {"/home/ann/\\\x1b.kvc", "/home/ann/\\\\\\x1B.kvc"},        // a backslash, then ESC
      {"/home/ann/\\x1B.kvc", "/home/ann/\\\\x1B.kvc"},              // a backslash and "x1B" typed
  };
  // clang-format on
  std::set<std::string> labels;
  for (const Case& c : cases) {
    EXPECT_EQ(kvconfig::LabelText(c.path), c.label) << c.path;
    EXPECT_TRUE(labels.insert(kvconfig::LabelText(c.path)).second) << "label twice: " << c.label;
  }
}

TEST_F(Monitor, MetricsIntoAFileReplaceItWhole) {
  const std::string laptop = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 1, 14, 5}});
  host.AddFile("C:\\WORK\\LAPTOP.KVC", laptop);
  host.AddDirectory("C:\\PROM");
  const std::string prom = "C:\\PROM\\KELVANE.PROM";
  EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "--metrics"}), 0);
  const std::string expected = host.console;
  // What a first writer killed before its text was in place left beside it.
  const std::string left = "C:\\PROM\\.KELVANE.PROM.kv0a1b2c";
  host.AddFile(left, "# part of a te");
  EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "--metrics", "--output", prom}), 0);
  EXPECT_EQ(host.console, "");
  EXPECT_EQ(host.errors, "");
  EXPECT_EQ(File(prom), expected);
  EXPECT_EQ(host.FileData(left), std::nullopt);
  // An unreadable file is written down as such, with its exit status.
  EXPECT_EQ(Run({"C:\\WORK\\NONE.KVC", "--metrics", "--output", prom}), 3);
  EXPECT_EQ(ParseExposition(File(prom)).samples["kelvane_config_readable"],
            (std::map<std::string, std::string>{{"C:\\WORK\\NONE.KVC", "0"}}));
  // A text that cannot be put in place leaves the old one whole.
  const std::string before = File(prom);
  host.SetCommitError(kDiskFull);
  EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "--metrics", "--output", prom}), 101);
  EXPECT_NE(host.errors.find("KELVANE.PROM"), std::string::npos) << host.errors;
  EXPECT_EQ(File(prom), before);
  host.SetCommitError(0);
  EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "--metrics", "--output", "C:\\NONE\\K.PROM"}), 101);
  EXPECT_EQ(File(laptop), "<none>");
  EXPECT_EQ(host.FileData("C:\\WORK\\LAPTOP.KVC"), laptop);
}

// --output never takes the place of a configuration file: not of one
// reported on, under any spelling, nor of any other that reads as one.
TEST_F(Monitor, MetricsNeverReplaceAConfigurationFile) {
  const std::string laptop = ConfigFileBytes("BACKUP", 3, 7, {{1, 1991, 3, 1, 14, 5}});
  const std::string other = ConfigFileBytes("OTHER", 1, 7, {});
  const std::string too_long = std::string(255, 'c') + ConfigFileBytes("", 1, 7, {});
  host.AddFile("C:\\WORK\\LAPTOP.KVC", laptop);
  host.AddFile("C:\\WORK\\OTHER.KVC", other);
  host.AddFile("C:\\WORK\\LONG.KVC", too_long);
  host.AddFile("C:\\WORK\\OLD.PROM", "# old metrics\n");
  struct Case {
    const char* output;
    int code;
    const char* why;  // in the one line said
  } cases[] = {
      {"C:\\WORK\\LAPTOP.KVC", 2, "is C:\\WORK\\LAPTOP.KVC, a file reported on; nothing was written"},
      {"laptop.kvc", 2, "a file reported on"},
      {"..\\work\\.\\Laptop.Kvc", 2, "a file reported on"},
      {"C:\\WORK\\OTHER.KVC", 2, "reads as a Kelvane configuration file; nothing was written"},
      {"C:\\WORK\\LONG.KVC", 2, "reads as a Kelvane configuration file"},
      {"C:\\NONE\\K.PROM", kSaveFailedExit, "cannot write C:\\NONE\\K.PROM: its folder does not exist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "--metrics", "--output", c.output}), c.code) << c.output;
    EXPECT_NE(host.errors.find(c.why), std::string::npos) << c.output << ": " << host.errors;
    EXPECT_EQ(std::count(host.errors.begin(), host.errors.end(), '\n'), 1) << host.errors;
    EXPECT_EQ(host.console, "");
    EXPECT_EQ(host.FileData("C:\\WORK\\LAPTOP.KVC"), laptop);
    EXPECT_EQ(host.FileData("C:\\WORK\\OTHER.KVC"), other);
    EXPECT_EQ(host.FileData("C:\\WORK\\LONG.KVC"), too_long);
  }
  // Metrics text, an empty file or a new name take the text.
  for (const char* output : {"C:\\WORK\\OLD.PROM", "C:\\WORK\\NEW.PROM"}) {
    EXPECT_EQ(Run({"C:\\WORK\\LAPTOP.KVC", "--metrics", "--output", output}), 0) << output << host.errors;
    EXPECT_EQ(ParseExposition(File(output)).samples["kelvane_day_limit"].size(), 1u) << output;
  }
}

}  // namespace
}  // namespace kelvane
