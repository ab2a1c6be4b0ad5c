// The local time zone from its TZif file (version 2 or later), read in one
// go: the C library's own loading costs several calls on every start, and
// the reminder asks for the local date at each.
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// A zone: its transitions, their local time types and the rule for times
// after the last transition. Turns a Unix time into local time exactly as
// the C library does with the same file.
class TzifZone {
 public:
  // False for data it does not take: not TZif, version 1 only, leap
  // seconds, a footer rule it cannot read, truncated or inconsistent.
  bool Parse(std::string_view data);
  // The broken-down local time of `t` (tm_zone is not set).
  void LocalTime(int64_t t, struct tm* out) const;

  // How many bytes a whole TZif file takes, judged from its first `data`
  // bytes; 0 while that cannot be told yet.
  static size_t WholeLength(std::string_view data);

 private:
  struct Type {
    int32_t offset;  // seconds east of UTC
    bool dst;
  };
  // One change of a footer rule: the day in a year, and the local time of
  // day it happens at (seconds; may be negative or past a day).
  struct Change {
    enum Kind { kJulian1, kJulian0, kMonthWeekDay } kind = kJulian0;
    int day = 0, month = 0, week = 0;
    int32_t secs = 0;
  };
  struct Rule {
    Type std{0, false}, dst{0, true};
    bool has_dst = false;
    Change start, end;  // into and out of summer time
  };
  static bool ParseRule(std::string_view text, Rule* rule);
  static int64_t ChangeTime(const Change& c, int32_t offset, int year);
  void FromRule(int64_t t, struct tm* out) const;

  std::vector<int64_t> times_;
  std::vector<uint8_t> indexes_;
  std::vector<Type> types_;
  bool has_rule_ = false;
  Rule rule_;
};

// The whole of a TZif file at `path` with one open, one read (more only for
// a file larger than the first read takes in) and a close; false when it
// cannot be read or is no TZif file.
bool ReadZoneFile(const char* path, std::string* data);

// `t` as broken-down UTC time shifted by `offset` seconds, without the C
// library (whose gmtime loads the zone too).
void BreakDown(int64_t t, int32_t offset, struct tm* out);

}  // namespace kelvane
