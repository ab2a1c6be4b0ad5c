// The Windows host itself: the local clock, the environment and the
// arguments as the system gives them.
#include "platform/windows/windows_host_test.h"

namespace kelvane {
namespace {

// Seconds since 1970 of a moment given in UTC.
int64_t UtcSeconds(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME t{year, month, 0, day, hour, minute, 0, 0};
  FILETIME f;
  SystemTimeToFileTime(&t, &f);
  ULARGE_INTEGER u{{f.dwLowDateTime, f.dwHighDateTime}};
  return static_cast<int64_t>(u.QuadPart / 10000000) - 11644473600;
}

TEST_F(WindowsHostTest, LocalTimeAsUnixTime) {
  // Whatever the zone: the local clock's reading of a moment leads back to
  // it (away from the hour that summer time repeats).
  for (int64_t moment : {UtcSeconds(1991, 3, 5, 19, 45), UtcSeconds(2026, 7, 1, 10, 0),
                         UtcSeconds(2026, 12, 31, 22, 59), UtcSeconds(1980, 1, 1, 12, 0)}) {
    ULARGE_INTEGER u;
    u.QuadPart = static_cast<ULONGLONG>((moment + 11644473600) * 10000000);
    FILETIME f{u.LowPart, u.HighPart};
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(&f, &utc);
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    EXPECT_EQ(host().clock.UnixTime(DosDate{local.wYear, local.wMonth, local.wDay, 0},
                                    DosTime{local.wHour, local.wMinute, local.wSecond, 0}),
              moment)
        << moment;
  }
  // Out-of-range fields carry over, as on the other hosts.
  EXPECT_EQ(host().clock.UnixTime({2026, 13, 1, 0}, {0, 0, 0, 0}),
            host().clock.UnixTime({2027, 1, 1, 0}, {0, 0, 0, 0}));
  EXPECT_EQ(host().clock.UnixTime({2026, 3, 0, 0}, {12, 0, 0, 0}),
            host().clock.UnixTime({2026, 2, 28, 0}, {12, 0, 0, 0}));

  // In a zone with summer time (the test is run once more with TZ set so):
  // an hour east of UTC in winter, two in summer.
  DYNAMIC_TIME_ZONE_INFORMATION zone;
  GetDynamicTimeZoneInformation(&zone);
  if (std::wstring(zone.TimeZoneKeyName) != L"W. Europe Standard Time") return;
  struct {
    DosDate date;
    DosTime time;
    int64_t unix_time;
  } cases[] = {
      {{1991, 3, 5, 2}, {20, 45, 0, 0}, 668202300},
      {{1991, 7, 1, 1}, {12, 0, 0, 0}, 678362400},
      {{2026, 12, 31, 4}, {23, 59, 0, 0}, 1798757940},
      {{2026, 3, 29, 0}, {1, 30, 0, 0}, UtcSeconds(2026, 3, 29, 0, 30)},  // the last winter hour
      {{2026, 3, 29, 0}, {3, 30, 0, 0}, UtcSeconds(2026, 3, 29, 1, 30)},  // the first summer hour
  };
  for (const auto& c : cases)
    EXPECT_EQ(host().clock.UnixTime(c.date, c.time), c.unix_time) << c.date.year << "-" << c.date.month;
}

TEST_F(WindowsHostTest, EnvironmentAndArgumentsAsTheyAre) {
  SetEnvironmentVariableA("PATH", "C:\\windows\\system32;C:\\Tools;");
  SetEnvironmentVariableA("KV_TEST", "a b");
  EXPECT_EQ(host().process.GetEnv("PATH"), "C:\\windows\\system32;C:\\Tools;");
  EXPECT_EQ(host().process.GetEnv("kv_test"), "a b");  // names without regard to case, as Windows has them
  EXPECT_EQ(host().process.GetEnv("KV_NOT_SET"), "");
  std::string program = host().process.ProgramPath();
  EXPECT_EQ(program.substr(1, 2), ":\\");
  EXPECT_NE(program.find(".exe"), std::string::npos);
  DosDate d = host().clock.GetDate();
  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_EQ(d.year, t.wYear);
  EXPECT_EQ(host().process.DosName("C:\\Users\\x\\WORK.KVC"), "C:\\Users\\x\\WORK.KVC");
  EXPECT_EQ(host().process.DosName("./cfg/WORK.KVC"), ".\\cfg\\WORK.KVC");  // Windows' own '/' between parts
}

TEST_F(WindowsHostTest, NoColorGivesTheMonochromeScreen) {
  // The video mode the colour scheme is chosen by: 7 monochrome, 3 colour.
  const std::pair<const char*, int> cases[] = {{nullptr, 3}, {"", 3}, {"1", 7}, {"0", 7}};
  for (const auto& [value, mode] : cases) {
    SetEnvironmentVariableA("NO_COLOR", value);
    EXPECT_EQ(host().screen.VideoMode(), mode) << (value ? value : "unset");
  }
  SetEnvironmentVariableA("NO_COLOR", nullptr);
}

}  // namespace
}  // namespace kelvane
