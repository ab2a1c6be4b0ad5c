#include "platform/unix/unix_host_test.h"

namespace kelvane {
namespace {

// --- Environment and command line ---------------------------------------------

TEST_F(UnixHostTest, EnvironmentInDosForm) {
  UnixHost host(1, argv_);
  struct {
    const char* path;
    const char* dos;
  } paths[] = {
      {"/usr/local/bin:/usr/bin", "C:\\usr\\local\\bin;C:\\usr\\bin"},
      {"/opt/My Tools::bin", "C:\\opt\\My Tools;.;bin"},
      {":/bin:", ".;C:\\bin;."},
      {"/", "C:\\"},
      // An entry holding a backslash would split into another folder: left
      // out, and the entries behind it still count.
      {"/opt/t\\u:/usr/bin", "C:\\usr\\bin"},
      {"/usr/bin:/opt/t\\u", "C:\\usr\\bin"},
      {"/a:t\\u::/b", "C:\\a;.;C:\\b"},
      {"/t\\u", ""},
  };
  for (const auto& p : paths) {
    ScopedEnv env("PATH", p.path);
    EXPECT_EQ(host.process.GetEnv("PATH"), p.dos) << p.path;
  }
  {
    ScopedEnv env("PATH", nullptr);
    EXPECT_EQ(host.process.GetEnv("PATH"), "");
  }
  struct {
    const char* comspec;
    const char* dos;
  } comspecs[] = {
      {nullptr, "C:\\bin\\sh"},
      {"", "C:\\bin\\sh"},
      {"/usr/bin/Bash", "C:\\usr\\bin\\Bash"},
      {"C:\\COMMAND.COM", "C:\\COMMAND.COM"},
      {"cs/wrap", "cs\\wrap"},  // relative to the current directory
      {"./cs//wrap", ".\\cs\\wrap"},
      {"/opt/a\\b/sh", ""},  // a host name holding a backslash has no DOS form
  };
  for (const auto& c : comspecs) {
    ScopedEnv env("COMSPEC", c.comspec);
    EXPECT_EQ(host.process.GetEnv("COMSPEC"), c.dos) << (c.comspec ? c.comspec : "unset");
  }
  ScopedEnv other("KV_TEST_VALUE", "/a/b:c");
  EXPECT_EQ(host.process.GetEnv("KV_TEST_VALUE"), "/a/b:c");
  EXPECT_EQ(host.process.GetEnv("KV_TEST_UNSET_VALUE"), "");
}

TEST_F(UnixHostTest, DirectoriesInDosForm) {
  MakeDir("Mixed Case");
  ASSERT_EQ(chdir(Host("Mixed Case").c_str()), 0);
  UnixHost host(1, argv_);
  EXPECT_EQ(host.process.CurrentDirectory(), dos_ + "\\Mixed Case");
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  EXPECT_EQ(host.process.ProgramPath(), HostToDosForTest(std::string(exe, static_cast<size_t>(n))));
  ASSERT_EQ(chdir("/"), 0);
  UnixHost at_root(1, argv_);
  EXPECT_EQ(at_root.process.CurrentDirectory(), "C:\\");
}

TEST_F(UnixHostTest, NamesBeyondAsciiAreCodePage437ForTheProgram) {
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  MakeDir("M\u00fcller");
  Write("M\u00fcller/b\u00fcro.kvc", "b\u00fcro");
  Write("M\u00fcller/\u20acuro.kvc", "euro");  // a character code page 437 lacks
  Write(
      "M\u00fcller/\xFC"
      "ber.kvc",
      "latin-1");  // not UTF-8 at all
  Write(
      "M\u00fcller/\u207f"
      "ber.kvc",
      "decoy");  // what its bytes are in code page 437
  ASSERT_EQ(chdir(Host("M\u00fcller").c_str()), 0);
  std::string words[] = {"./b\u00fcro.kvc", "\u20acuro.kvc",
                         "./\xFC"
                         "ber.kvc"};
  char* argv[] = {arg0_, words[0].data(), words[1].data(), words[2].data(), nullptr};
  UnixHost host(4, argv);
  const std::string cwd = dos_ + "\\M\x81ller";
  EXPECT_EQ(host.process.CurrentDirectory(), cwd);
  EXPECT_EQ(host.process.CommandTail(),
            ".\\b\x81ro.kvc \u20acuro.kvc .\\\xFC"
            "ber.kvc");
  EXPECT_EQ(host.process.DosName("/opt/M\u00fcller/w.kvc"), "C:\\opt\\M\x81ller\\w.kvc");
  {
    ScopedEnv path("PATH", "/opt/M\u00fcller/bin:/usr/bin");
    ScopedEnv comspec("COMSPEC", "/opt/\u00e9/sh");
    EXPECT_EQ(host.process.GetEnv("PATH"), "C:\\opt\\M\x81ller\\bin;C:\\usr\\bin");
    EXPECT_EQ(host.process.GetEnv("COMSPEC"), "C:\\opt\\\x82\\sh");
  }
  // Upper-cased by the program's own rule (a-z only), each still finds its
  // file; the Latin-1 name its own, never the decoy.
  std::string upper = cwd;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c -= 32;
  struct Case {
    std::string name, content;
  } cases[] = {
      {upper + "\\B\x81RO.KVC", "b\u00fcro"},
      {".\\B\x81RO.KVC", "b\u00fcro"},
      {".\\\u20acURO.KVC", "euro"},
      {".\\\xFC"
       "BER.KVC",
       "latin-1"},
      {".\\\xFC"
       "ber.kvc",
       "latin-1"},
  };
  for (const Case& c : cases) {
    int error = -1;
    EXPECT_EQ(ReadThrough(host, c.name, &error), c.content) << c.name;
    EXPECT_EQ(error, 0) << c.name;
    EXPECT_EQ(host.files.FindFirst(c.name), 0) << c.name;
  }
  // The search's '?' is one character of the program's, ü too.
  EXPECT_EQ(host.files.FindFirst(".\\B?RO.*"), 0);
  EXPECT_EQ(host.files.FindFirst(".\\?URO.KVC"), 18);  // € is three characters here
  // A new file gets its name in UTF-8.
  EXPECT_EQ(Save(host, upper + "\\NEU\x94.KVC", "new").close, 0);
  EXPECT_EQ(Read("M\u00fcller/NEU\u00f6.KVC"), "new");
  EXPECT_EQ(Read("M\u00fcller/b\u00fcro.kvc"), "b\u00fcro");

  // Where the locale is not UTF-8, names are bytes, as they always were.
  ScopedEnv c_locale("LC_ALL", "C");
  UnixHost bytes(1, argv_);
  EXPECT_EQ(bytes.process.CurrentDirectory(), dos_ + "\\M\u00fcller");
  int error = -1;
  EXPECT_EQ(ReadThrough(bytes, ".\\B\u00fcRO.KVC", &error), "b\u00fcro");
}

TEST_F(UnixHostTest, UpperCasedOwnDirectoriesLeadBack) {
  // The program upper-cases the directories it is given; they still name
  // the same host directories.
  MakeDir("Mixed");
  Write("Mixed/Kelvane.kvc", "config");
  ASSERT_EQ(chdir(Host("Mixed").c_str()), 0);
  UnixHost host(1, argv_);
  std::string cwd = host.process.CurrentDirectory() + "\\";
  for (char& c : cwd)
    if (c >= 'a' && c <= 'z') c -= 32;
  EXPECT_EQ(host.files.FindFirst(cwd + "KELVANE.KVC"), 0);
  int error = -1;
  EXPECT_EQ(ReadThrough(host, cwd + "Kelvane.KVC", &error), "config");
  EXPECT_EQ(error, 0);
}

TEST_F(UnixHostTest, CommandTailTurnsHostPathsIntoDosNames) {
  struct {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"/F"}, "/F"},
      {{"/f", "work.kvc"}, "/f work.kvc"},
      {{"/home/user/work.kvc"}, "C:\\home\\user\\work.kvc"},
      {{"cfg/work.kvc"}, "cfg\\work.kvc"},
      {{"./work.kvc", "../x//y"}, ".\\work.kvc ..\\x\\y"},
      {{"a b", "  c  "}, "a b c"},  // each argument split at blanks
      {{"/F /tmp/w.kvc"}, "/F C:\\tmp\\w.kvc"},
      {{"/"}, "/"},
      {{"C:\\DOS\\NAME"}, "C:\\DOS\\NAME"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> storage = c.args;
    std::vector<char*> argv{arg0_};
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    UnixHost host(static_cast<int>(argv.size() - 1), argv.data());
    EXPECT_EQ(host.process.CommandTail(), c.tail);
  }
}

TEST_F(UnixHostTest, ArgumentsAsGivenAndHostPathsInDosForm) {
  char a1[] = "--file";
  char a2[] = "a b/c";
  char* argv[] = {arg0_, a1, a2, nullptr};
  UnixHost host(3, argv);
  EXPECT_EQ(host.process.Arguments(), (std::vector<std::string>{"kelvane", "--file", "a b/c"}));
  EXPECT_EQ(host.process.DosName("/home/user/w.kvc"), "C:\\home\\user\\w.kvc");
  EXPECT_EQ(host.process.DosName("cfg/Laptop.kvc"), "cfg\\Laptop.kvc");
  EXPECT_EQ(host.process.DosName("/"), "C:\\");
  // A backslash in a host name would make two parts of it: no DOS name.
  EXPECT_EQ(host.process.DosName("./b\\s.kvc"), "");
  EXPECT_EQ(host.process.DosName("/tmp/a\\b/w.kvc"), "");
}

// The clock in two fixed zones: UTC, and 5 h 45 min ahead of it (minutes
// and the date move with the zone). Asked again when a minute turned over
// between the host's answer and the look at the system clock.
TEST_F(UnixHostTest, ClockIsLocalTime) {
  struct {
    const char* tz;
    int offset_minutes;
  } zones[] = {{"UTC0", 0}, {"KVT-5:45", 5 * 60 + 45}};
  for (const auto& zone : zones) {
    ScopedEnv tz("TZ", zone.tz);
    tzset();
    UnixHost host(1, argv_);
    for (int attempt = 0; attempt < 3; ++attempt) {
      time_t before = time(nullptr);
      DosDate d = host.clock.GetDate();
      DosTime t = host.clock.GetTime();
      time_t after = time(nullptr);
      if (before / 60 != after / 60) continue;
      // Civil date from the day count (days since 1970-01-01).
      long long local = static_cast<long long>(before) + zone.offset_minutes * 60;
      long long days = local / 86400, second_of_day = local % 86400;
      long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
      long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
      int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
      int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
      int year = static_cast<int>(yoe + era * 400 + (month <= 2));
      EXPECT_EQ(d.year, year) << zone.tz;
      EXPECT_EQ(d.month, month) << zone.tz;
      EXPECT_EQ(d.day, day) << zone.tz;
      EXPECT_EQ(d.day_of_week, (days + 4) % 7) << zone.tz;  // 1970-01-01 was a Thursday
      EXPECT_EQ(t.hour, second_of_day / 3600) << zone.tz;
      EXPECT_EQ(t.minute, second_of_day / 60 % 60) << zone.tz;
      break;
    }
  }
  tzset();
}

TEST_F(UnixHostTest, VideoModeFromTheEnvironment) {
  struct {
    const char* no_color;
    const char* term;
    int mode;
  } cases[] = {
      {nullptr, "xterm-256color", 3},
      {"", "xterm", 3},  // an empty NO_COLOR does not count
      {"1", "xterm", 7},
      {nullptr, "dumb", 7},
      {nullptr, nullptr, 7},
  };
  for (const auto& c : cases) {
    ScopedEnv no_color("NO_COLOR", c.no_color);
    ScopedEnv term("TERM", c.term);
    UnixHost host(1, argv_);  // a run asks once
    EXPECT_EQ(host.screen.VideoMode(), c.mode)
        << (c.no_color ? c.no_color : "-") << " " << (c.term ? c.term : "-");
  }
}

// A compiled terminfo entry (legacy format) whose "colors" is `colors`, or
// which has no numbers at all when `colors` is negative.
std::string TerminfoEntry(const std::string& name, int colors) {
  std::string e;
  auto put16 = [&](int v) {
    e += static_cast<char>(v & 0xFF);
    e += static_cast<char>((v >> 8) & 0xFF);
  };
  int numbers = colors < 0 ? 0 : 14;
  put16(0432);
  put16(static_cast<int>(name.size()) + 1);
  put16(0);
  put16(numbers);
  put16(0);
  put16(0);
  e += name + '\0';
  if (e.size() % 2) e += '\0';
  for (int i = 0; i < numbers; ++i) put16(i == 13 ? colors : 80);
  return e;
}

TEST_F(UnixHostTest, VideoModeAsksTerminfoForAllButKnownColourNames) {
  ASSERT_EQ(mkdir(Host("ti").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("ti/x").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("ti/r").c_str(), 0755), 0);
  Write("ti/x/xterm-r6", TerminfoEntry("xterm-r6", -1));
  Write("ti/x/xterm-r5", TerminfoEntry("xterm-r5", 0));
  Write("ti/r/rxvt-basic", TerminfoEntry("rxvt-basic", -1));
  Write("ti/x/xterm-new", TerminfoEntry("xterm-new", 8));
  Write("ti/x/xterm", TerminfoEntry("xterm", 0));  // never read: the name is known
  struct {
    const char* term;
    int mode;
  } cases[] = {
      {"xterm-r6", 7},  {"xterm-r5", 7}, {"rxvt-basic", 7},
      {"xterm-new", 3}, {"xterm", 3},    {"xterm-nowhere", 3},  // no entry to ask: colour
  };
  ScopedEnv no_color("NO_COLOR", nullptr);
  ScopedEnv terminfo("TERMINFO", Host("ti").c_str());
  ScopedEnv dirs("TERMINFO_DIRS", Host("ti").c_str());
  ScopedEnv home("HOME", Host("ti").c_str());
  for (const auto& c : cases) {
    ScopedEnv term("TERM", c.term);
    UnixHost host(1, argv_);
    EXPECT_EQ(host.screen.VideoMode(), c.mode) << c.term;
  }
}

}  // namespace
}  // namespace kelvane
