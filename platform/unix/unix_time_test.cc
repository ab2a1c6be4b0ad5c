// The Unix host's conversion of a local date and time to Unix time, in a
// zone given by the TZ rule alone so that no zone database is needed.
#include <time.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/memory/memory_host.h"
#include "platform/unix/unix_host.h"

namespace kelvane {
namespace {

TEST(UnixTime, LocalClockWithItsZoneAndSummerTime) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  char arg0[] = "kvconfig";
  char* argv[] = {arg0, nullptr};
  UnixHost host(1, argv);
  MemoryHost utc;
  struct Case {
    DosDate date;
    DosTime time;
    int64_t unix_time;
  } cases[] = {
      {{1991, 3, 5, 2}, {20, 45, 0, 0}, 668202300},  // winter: an hour east of UTC
      {{1991, 7, 1, 1}, {12, 0, 0, 0}, 678362400},   // summer: two hours
      {{2026, 12, 31, 4}, {23, 59, 0, 0}, 1798757940},
      {{1980, 1, 1, 2}, {0, 0, 0, 0}, 315529200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.clock.UnixTime(c.date, c.time), c.unix_time) << c.date.year << "-" << c.date.month;
    // The in-memory host's clock is UTC unless told otherwise.
    utc.utc_offset_seconds = c.date.month >= 4 && c.date.month <= 9 ? 7200 : 3600;
    EXPECT_EQ(utc.UnixTime(c.date, c.time), c.unix_time) << c.date.year << "-" << c.date.month;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace kelvane
