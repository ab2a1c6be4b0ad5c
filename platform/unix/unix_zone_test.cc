// The zone reader against the C library's localtime_r on the same files:
// every zone of the system's database, and made-up rules for the corners.
#include "platform/unix/unix_zone.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

class LibraryZone {
 public:
  explicit LibraryZone(const std::string& path) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TZ", (":" + path).c_str(), 1);
    tzset();
  }
  ~LibraryZone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares the reader with localtime_r at `t`; false after a reported
// difference. *key tells the library's offset and summer time apart.
bool SameAt(const TzifZone& zone, int64_t t, const std::string& name, long* key = nullptr) {
  time_t tt = static_cast<time_t>(t);
  struct tm want, got;
  if (localtime_r(&tt, &want) == nullptr) return true;  // beyond the library's years
  if (key != nullptr) *key = want.tm_gmtoff * 2 + want.tm_isdst;
  zone.LocalTime(t, &got);
  bool same = want.tm_year == got.tm_year && want.tm_mon == got.tm_mon && want.tm_mday == got.tm_mday &&
              want.tm_hour == got.tm_hour && want.tm_min == got.tm_min && want.tm_sec == got.tm_sec &&
              want.tm_wday == got.tm_wday && want.tm_yday == got.tm_yday && want.tm_isdst == got.tm_isdst &&
              want.tm_gmtoff == got.tm_gmtoff;
  EXPECT_TRUE(same) << name << " at " << t << ": library " << want.tm_year + 1900 << "-" << want.tm_mon + 1 << "-"
                    << want.tm_mday << " " << want.tm_hour << ":" << want.tm_min << ":" << want.tm_sec << " off "
                    << want.tm_gmtoff << " dst " << want.tm_isdst << "; reader " << got.tm_year + 1900 << "-"
                    << got.tm_mon + 1 << "-" << got.tm_mday << " " << got.tm_hour << ":" << got.tm_min << ":"
                    << got.tm_sec << " off " << got.tm_gmtoff << " dst " << got.tm_isdst;
  return same;
}

// Checks a zone over two centuries, at each change the library shows and a
// second either side of it.
void CompareWithLibrary(const TzifZone& zone, const std::string& path, const std::string& name) {
  LibraryZone library(path);
  auto key_at = [](int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    localtime_r(&tt, &tm);
    return tm.tm_gmtoff * 2 + tm.tm_isdst;
  };
  const int64_t from = -2208988800;  // 1900
  const int64_t to = 4102444800;     // 2100
  const int64_t step = 5 * 86400 + 3600 + 7;
  int64_t previous = from;
  long before = key_at(from), now = before;
  for (int64_t t = from; t <= to; t += step) {
    if (!SameAt(zone, t, name, &now)) return;
    if (now != before) {
      // Narrow the change down to the second.
      int64_t lo = previous, hi = t;
      while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        (key_at(mid) == before ? lo : hi) = mid;
      }
      for (int64_t u = hi - 2; u <= hi + 1; ++u)
        if (!SameAt(zone, u, name)) return;
      before = now;
    }
    previous = t;
  }
}

void ZoneFiles(const std::string& dir, const std::string& rel, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == "posix" || name == "right") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ZoneFiles(path, rel + name + "/", out);
    } else if (S_ISREG(st.st_mode) && Slurp(path).compare(0, 4, "TZif") == 0) {
      out->push_back(rel + name);
    }
  }
  closedir(d);
}

TEST(Zone, EveryZoneOfTheDatabaseAsTheLibraryHasIt) {
  const std::string base = "/usr/share/zoneinfo";
  std::vector<std::string> zones;
  ZoneFiles(base, "", &zones);
  ASSERT_GT(zones.size(), 300u) << "the zone database (tzdata) is needed here";
  size_t taken = 0;
  std::set<std::string> seen;  // many names are copies of one zone
  for (const std::string& name : zones) {
    const std::string path = base + "/" + name;
    std::string data;
    ASSERT_TRUE(ReadZoneFile(path.c_str(), &data)) << name;
    EXPECT_EQ(data, Slurp(path)) << name;
    if (!seen.insert(data).second) continue;
    TzifZone zone;
    if (!zone.Parse(data)) continue;  // left to the library
    ++taken;
    CompareWithLibrary(zone, path, name);
    if (HasFailure()) return;
  }
  EXPECT_EQ(taken, seen.size()) << "every zone of the database is read by the reader itself";
}

TEST(Zone, LeapSecondZonesAreLeftToTheLibrary) {
  std::string data;
  const char* path = "/usr/share/zoneinfo/right/UTC";
  if (access(path, R_OK) != 0) GTEST_SKIP() << "no leap-second zones installed";
  ASSERT_TRUE(ReadZoneFile(path, &data));
  TzifZone zone;
  EXPECT_FALSE(zone.Parse(data));
}

// A version 2 file of one transition (at 0) into `std_offset`, with the
// footer `rule`: after 1970 the rule alone decides. With `summer_first`
// the file's first type is a summer time an hour ahead, used by nothing.
std::string MadeUp(int32_t std_offset, const std::string& rule, bool summer_first = false) {
  auto be32 = [](uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
  };
  auto header = [&](uint32_t times, uint32_t types, uint32_t chars) {
    return "TZif2" + std::string(15, '\0') + be32(0) + be32(0) + be32(0) + be32(times) + be32(types) + be32(chars);
  };
  std::string types = be32(static_cast<uint32_t>(std_offset)) + std::string("\0\0", 2);
  if (summer_first) types = be32(static_cast<uint32_t>(std_offset + 3600)) + std::string("\1\0", 2) + types;
  const uint32_t n = summer_first ? 2 : 1;
  const std::string index(1, summer_first ? '\1' : '\0');
  std::string v1 = header(0, n, 4) + types + std::string("ABC\0", 4);
  std::string v2 = header(1, n, 4) + std::string(8, '\0') + index + types + std::string("ABC\0", 4);
  return v1 + v2 + "\n" + rule + "\n";
}

TEST(Zone, FooterRulesAsTheLibraryReadsThem) {
  struct Case {
    int32_t std_offset;
    const char* rule;
    bool summer_first = false;
    // clang-format off
  } cases[] = {
      {3600, "CET-1CEST,M3.5.0,M10.5.0/3"},
      {-18000, "EST5EDT,M3.2.0,M11.1.0"},
      {-10800, "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1"},  // times of day before midnight
      {-18000, "EST5EDT,0/0,J365/25"},                // summer time all year
      {36000, "AEST-10AEDT,M10.1.0,M4.1.0/3"},        // southern summer over the new year
      {3600, "IST-1GMT0,M10.5.0,M3.5.0/1"},           // "summer" time behind standard time
      {45900, "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45"},
      {-9000, "AAA+2:30BBB,J60/1:30:15,300/-1:15"},   // Julian days with and without Feb 29
      {0, "XXX0YYY-2,M2.5.6/167,M11.1.2/0"},          // the fifth week, the longest time of day
      {19800, "<+0530>-5:30"},
      {-3600, "<-01>+1"},
      {7200, "EET-2EEST,M3.5.0/3,M10.5.0/4", true},  // before 1970: the first type that is not summer time
  };
  // clang-format on
  char dir_template[] = "/tmp/kvzoneXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string path = std::string(dir_template) + "/zone";
  for (const Case& c : cases) {
    std::string data = MadeUp(c.std_offset, c.rule, c.summer_first);
    std::ofstream(path, std::ios::binary) << data;
    std::string read;
    ASSERT_TRUE(ReadZoneFile(path.c_str(), &read)) << c.rule;
    TzifZone zone;
    ASSERT_TRUE(zone.Parse(read)) << c.rule;
    CompareWithLibrary(zone, path, c.rule);
  }
  unlink(path.c_str());
  rmdir(dir_template);
}

TEST(Zone, WhatTheReaderDoesNotTake) {
  std::string good = MadeUp(3600, "CET-1CEST,M3.5.0,M10.5.0/3");
  TzifZone zone;
  ASSERT_TRUE(zone.Parse(good));
  // clang-format off
  const char* rules[] = {
      "CET-1CEST",           // summer time with the library's default rule
      "CET-1CEST,M3.5.0",    // one change only
      "CE-1",                // a name too short
      "CET",                 // no offset
      "CET-1CEST,M13.5.0,M10.5.0",
      "CET-1CEST,M3.6.0,M10.5.0",
      "CET-1CEST,J0,J100",
      "CET-1CEST,M3.5.0,M10.5.0/3x",
  };
  // clang-format on
  for (const char* rule : rules) EXPECT_FALSE(zone.Parse(MadeUp(3600, rule))) << rule;
  EXPECT_FALSE(zone.Parse(good.substr(0, good.size() - 1))) << "footer without its end";
  EXPECT_FALSE(zone.Parse(good.substr(0, 60))) << "cut short";
  std::string v1 = good;
  v1[4] = '\0';
  EXPECT_FALSE(zone.Parse(v1)) << "version 1";
  EXPECT_FALSE(zone.Parse("TZjf" + good.substr(4)));
}

TEST(Zone, WholeLengthIsKnownOnlyOnceTheHeadersAreIn) {
  std::string good = MadeUp(3600, "CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(TzifZone::WholeLength(good), good.size());
  EXPECT_EQ(TzifZone::WholeLength(good.substr(0, 43)), 0u);
  EXPECT_EQ(TzifZone::WholeLength(good.substr(0, 60)), 0u);
  EXPECT_EQ(TzifZone::WholeLength(good.substr(0, good.size() - 1)), 0u);
  EXPECT_EQ(TzifZone::WholeLength(good + "more"), good.size());
}

TEST(Zone, BreakDownAcrossCenturies) {
  struct Case {
    int64_t t;
    int32_t offset;
    int year, month, day, hour, minute, second, wday, yday;
  } cases[] = {
      {0, 0, 1970, 1, 1, 0, 0, 0, 4, 0},
      {-1, 0, 1969, 12, 31, 23, 59, 59, 3, 364},
      {951782400, 0, 2000, 2, 29, 0, 0, 0, 2, 59},
      {4107542399, 0, 2100, 2, 28, 23, 59, 59, 0, 58},
      {-2208988800, 0, 1900, 1, 1, 0, 0, 0, 1, 0},
      {1798761599, 3600, 2027, 1, 1, 0, 59, 59, 5, 0},
      {1798761599, -50400, 2026, 12, 31, 9, 59, 59, 4, 364},
  };
  for (const Case& c : cases) {
    struct tm tm;
    BreakDown(c.t, c.offset, &tm);
    EXPECT_EQ(tm.tm_year + 1900, c.year) << c.t;
    EXPECT_EQ(tm.tm_mon + 1, c.month) << c.t;
    EXPECT_EQ(tm.tm_mday, c.day) << c.t;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.t;
    EXPECT_EQ(tm.tm_min, c.minute) << c.t;
    EXPECT_EQ(tm.tm_sec, c.second) << c.t;
    EXPECT_EQ(tm.tm_wday, c.wday) << c.t;
    EXPECT_EQ(tm.tm_yday, c.yday) << c.t;
  }
}

}  // namespace
}  // namespace kelvane
