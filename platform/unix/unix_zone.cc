/*
 * Turns Unix time into local time from a TZif file, without calling the C library's time
 * functions. ReadZoneFile collects the bytes, asking WholeLength after each read whether the file
 * is complete; Parse checks the 64-bit part and fills the transitions, types and footer rule.
 * LocalTime then picks a type by binary search, or through FromRule after the last transition, and
 * BreakDown does the calendar arithmetic. LocalTime needs a Parse that returned true, since a
 * failed one may leave the members half filled.
 */
#include "platform/unix/unix_zone.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace kelvane {

namespace {

// Magic (4), version (1), reserved bytes (15) and six 4-byte counts.
constexpr size_t kHeader = 44;
constexpr size_t kMaxFile = 1 << 16;

// The caller must have checked that four bytes exist at `at`. Going through uint8_t keeps a byte
// of 0x80 or more from spreading its sign over the higher bits.
uint32_t Be32(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3]));
}

int64_t Be64(std::string_view d, size_t at) {
  return static_cast<int64_t>(static_cast<uint64_t>(Be32(d, at)) << 32 | Be32(d, at + 4));
}

struct Counts {
  size_t isut, isstd, leap, time, type, chars;
  // Bytes that follow a header. Times take 4 bytes in the first block and 8 in the second: one
  // transition, one type and 4 name characters with 8-byte times make 8 + 1 + 6 + 4 = 19.
  size_t Block(size_t time_size) const {
    return time * time_size + time + type * 6 + chars + leap * (time_size + 4) + isstd + isut;
  }
};

// The counts lie in the file in the order of the fields of Counts, which this positional
// initializer relies on.
Counts CountsAt(std::string_view d, size_t at) {
  return Counts{Be32(d, at + 20), Be32(d, at + 24), Be32(d, at + 28),
                Be32(d, at + 32), Be32(d, at + 36), Be32(d, at + 40)};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// hh[:mm[:ss]] as the C library reads it; false without a digit.
bool ParseClock(std::string_view* s, unsigned* hh, unsigned* mm, unsigned* ss) {
  unsigned* fields[3] = {hh, mm, ss};
  *mm = *ss = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // A colon without a digit after it stays in the text and the call still succeeds, so the
      // caller meets the leftover.
      if (s->size() < 2 || (*s)[0] != ':' || !IsDigit((*s)[1])) return true;
      s->remove_prefix(1);
    }
    if (s->empty() || !IsDigit((*s)[0])) return false;
    unsigned v = 0;
    int digits = 0;
    while (!s->empty() && IsDigit((*s)[0])) {
      // Four digits at most keep the later arithmetic in range: 9999 hours are 35996400 seconds,
      // which fit an int32_t.
      if (++digits > 4) return false;
      v = v * 10 + static_cast<unsigned>((*s)[0] - '0');
      s->remove_prefix(1);
    }
    *fields[i] = v;
  }
  return true;
}

// Steps over a zone name without keeping it: three or more letters, or a quoted form such as
// <+0530>, which may also hold digits and signs.
bool ParseName(std::string_view* s) {
  size_t n = 0;
  while (n < s->size() && IsAlpha((*s)[n])) ++n;
  if (n >= 3) {
    s->remove_prefix(n);
    return true;
  }
  if (s->empty() || (*s)[0] != '<') return false;
  n = 1;
  while (n < s->size() && (IsAlpha((*s)[n]) || IsDigit((*s)[n]) || (*s)[n] == '+' || (*s)[n] == '-')) ++n;
  if (n >= s->size() || (*s)[n] != '>' || n - 1 < 3) return false;
  s->remove_prefix(n + 1);
  return true;
}

// A zone offset in the rule's sense (positive west) as seconds east.
bool ParseOffset(std::string_view* s, int32_t* east) {
  // Rules count west as positive, so an unsigned offset is negated: "5" gives -18000, "-5:30"
  // gives 19800.
  int32_t sign = -1;
  if (!s->empty() && ((*s)[0] == '+' || (*s)[0] == '-')) {
    sign = (*s)[0] == '-' ? 1 : -1;
    s->remove_prefix(1);
  }
  unsigned hh, mm, ss;
  if (!ParseClock(s, &hh, &mm, &ss)) return false;
  *east = sign * static_cast<int32_t>(std::min(ss, 59u) + std::min(mm, 59u) * 60 + std::min(hh, 24u) * 3600);
  return true;
}

bool ParseNumber(std::string_view* s, int* value) {
  if (s->empty() || !IsDigit((*s)[0])) return false;
  int v = 0;
  while (!s->empty() && IsDigit((*s)[0])) {
    // Tested before the next digit is added, so v stays at 10009 or less and cannot overflow
    // however many digits follow.
    if (v > 1000) return false;
    v = v * 10 + ((*s)[0] - '0');
    s->remove_prefix(1);
  }
  *value = v;
  return true;
}

// Rounds down where C++ division rounds towards zero: -1 by 86400 gives -1, not 0. Times before
// 1970 depend on it.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097
  // + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days before each month, by leap year and month. Entry m less entry m - 1 is the length of month
// m, counted from 1.
constexpr unsigned short kMonthYearDay[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

}  // namespace

void BreakDown(int64_t t, int32_t offset, struct tm* out) {
  const int64_t local = t + offset;
  // Rounding down keeps secs within 0 to 86399: for local time -1, days is -1 and secs 86399,
  // which is 23:59:59 the day before.
  const int64_t days = FloorDiv(local, 86400);
  const int64_t secs = local - days * 86400;
  // Civil date from the day count (proleptic Gregorian, eras of 400 years).
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On the era's last day, doe 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March = 0; any five in a row from there or from August span 153 days, hence the
  // 153 and 5 here and in the day below.
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2);
  *out = {};
  out->tm_sec = static_cast<int>(secs % 60);
  out->tm_min = static_cast<int>(secs / 60 % 60);
  out->tm_hour = static_cast<int>(secs / 3600);
  out->tm_mday = day;
  out->tm_mon = month - 1;
  out->tm_year = static_cast<int>(year - 1900);
  // Day 0 was a Thursday, weekday 4. Day -1 gives 3, Wednesday, where a plain % would turn
  // negative for earlier days.
  out->tm_wday = static_cast<int>(days + 4 - FloorDiv(days + 4, 7) * 7);
  out->tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
  // tm_isdst is still 0 from the clearing above; LocalTime and FromRule set it after this call.
  out->tm_gmtoff = offset;
}

size_t TzifZone::WholeLength(std::string_view data) {
  if (data.size() < kHeader) return 0;
  // Any non-zero length within the bytes at hand stops the reading; Parse then refuses the data.
  if (data.substr(0, 4) != "TZif") return kHeader;  // nothing more is wanted
  const size_t second = kHeader + CountsAt(data, 0).Block(4);
  if (data[4] == '\0') return second;
  // The second block's counts can be read only once its header is complete.
  if (data.size() < second + kHeader) return 0;
  const size_t footer = second + kHeader + CountsAt(data, second).Block(8);
  if (data.size() <= footer) return 0;
  if (data[footer] != '\n') return footer + 1;  // a broken footer: Parse refuses it
  size_t end = data.find('\n', footer + 1);
  return end == std::string_view::npos ? 0 : end + 1;
}

bool TzifZone::Parse(std::string_view data) {
  // Emptied first so that one object can parse again. rule_ may stay stale, as it is read only
  // while has_rule_ is set.
  times_.clear();
  indexes_.clear();
  types_.clear();
  has_rule_ = false;
  if (data.size() < kHeader || data.substr(0, 4) != "TZif" || data[4] < '2') return false;
  const size_t second = kHeader + CountsAt(data, 0).Block(4);
  if (data.size() < second + kHeader || data.substr(second, 4) != "TZif") return false;
  const Counts c = CountsAt(data, second);
  // Leap seconds shift the C library's result; such zones are left to it.
  if (c.leap != 0 || c.type == 0 || c.type > 256 || c.chars == 0) return false;
  size_t at = second + kHeader;
  // This one check covers all the fixed-size reads below, and the extra byte is the newline that
  // opens the footer.
  if (data.size() < at + c.Block(8) + 1) return false;
  times_.reserve(c.time);
  for (size_t i = 0; i < c.time; ++i, at += 8) times_.push_back(Be64(data, at));
  for (size_t i = 0; i < c.time; ++i, ++at) {
    uint8_t index = static_cast<uint8_t>(data[at]);
    // LocalTime indexes types_ with these values unchecked, so none may point past the types.
    if (index >= c.type) return false;
    indexes_.push_back(index);
  }
  for (size_t i = 0; i < c.type; ++i, at += 6) {
    uint8_t dst = static_cast<uint8_t>(data[at + 4]);
    uint8_t name = static_cast<uint8_t>(data[at + 5]);
    if (dst > 1 || name >= c.chars) return false;
    types_.push_back(Type{static_cast<int32_t>(Be32(data, at)), dst == 1});
  }
  // Skips what is not kept, the names and the indicator bytes, to land on the footer's newline.
  at += c.chars + c.leap * 12 + c.isstd + c.isut;
  if (data[at] != '\n') return false;
  size_t end = data.find('\n', at + 1);
  if (end == std::string_view::npos) return false;
  std::string_view footer = data.substr(at + 1, end - at - 1);
  // An empty footer is valid: the last transition's type then holds for all later times.
  if (!footer.empty()) {
    if (!ParseRule(footer, &rule_)) return false;
    has_rule_ = true;
  }
  return true;
}

// The footer's rule, as the C library reads a TZ value; false for anything
// beyond a name and offset, or two names with offsets and both changes.
bool TzifZone::ParseRule(std::string_view s, Rule* rule) {
  *rule = Rule{};
  if (!ParseName(&s) || !ParseOffset(&s, &rule->std.offset)) return false;
  if (s.empty()) return true;
  if (!ParseName(&s)) return false;
  // Summer time is an hour ahead unless the rule gives its own offset.
  rule->dst.offset = rule->std.offset + 3600;
  if (!s.empty() && (IsDigit(s[0]) || s[0] == '+' || s[0] == '-') && !ParseOffset(&s, &rule->dst.offset))
    return false;
  rule->has_dst = true;
  Change* changes[2] = {&rule->start, &rule->end};
  for (Change* c : changes) {
    if (s.empty() || s[0] != ',') return false;  // the library's default rules are not taken
    s.remove_prefix(1);
    if (s.empty()) return false;
    if (s[0] == 'J') {
      s.remove_prefix(1);
      c->kind = Change::kJulian1;
      // J1 to J365 never count February 29; the form without J runs from 0 to 365 and does.
      if (!ParseNumber(&s, &c->day) || c->day < 1 || c->day > 365) return false;
    } else if (IsDigit(s[0])) {
      c->kind = Change::kJulian0;
      if (!ParseNumber(&s, &c->day) || c->day > 365) return false;
    } else if (s[0] == 'M') {
      s.remove_prefix(1);
      c->kind = Change::kMonthWeekDay;
      if (!ParseNumber(&s, &c->month) || s.empty() || s[0] != '.') return false;
      s.remove_prefix(1);
      if (!ParseNumber(&s, &c->week) || s.empty() || s[0] != '.') return false;
      s.remove_prefix(1);
      if (!ParseNumber(&s, &c->day)) return false;
      if (c->month < 1 || c->month > 12 || c->week < 1 || c->week > 5 || c->day > 6) return false;
    } else {
      return false;
    }
    // A change without a time of day happens at 02:00.
    c->secs = 2 * 3600;
    if (!s.empty() && s[0] == '/') {
      s.remove_prefix(1);
      bool negative = !s.empty() && s[0] == '-';
      if (negative) s.remove_prefix(1);
      unsigned hh, mm, ss;
      if (!ParseClock(&s, &hh, &mm, &ss)) return false;
      // Not clamped as in ParseOffset, since a change may fall on another day: "/-1:15" gives
      // -4500.
      c->secs = (negative ? -1 : 1) * static_cast<int32_t>(hh * 3600 + mm * 60 + ss);
    }
  }
  // Text left over, as in "/3x", makes the whole rule unusable.
  return s.empty();
}

// When change `c` happens in `year`, in UTC, for a clock `offset` seconds
// east: the C library's computation, its quirks kept (a year before 1970
// counts from 1970).
int64_t TzifZone::ChangeTime(const Change& c, int32_t offset, int year) {
  int64_t t = 0;
  // Days to January 1 of `year`: for 2000, 30 * 365 plus 7 leap days, 10957.
  if (year > 1970)
    t = ((year - 1970) * 365 + ((year - 1) / 4 - 1970 / 4) - ((year - 1) / 100 - 1970 / 100) +
         ((year - 1) / 400 - 1970 / 400)) *
        int64_t{86400};
  switch (c.kind) {
    case Change::kJulian1:
      t += (c.day - 1) * int64_t{86400};
      // Day 60 is always March 1 in this form, so leap years need one day more from there on.
      if (c.day >= 60 && IsLeap(year)) t += 86400;
      break;
    case Change::kJulian0:
      t += c.day * int64_t{86400};
      break;
    case Change::kMonthWeekDay: {
      // Points at the days up to the month's end, so myday[-1] is the days before it and the
      // difference its length.
      const unsigned short* myday = &kMonthYearDay[IsLeap(year)][c.month];
      t += myday[-1] * int64_t{86400};
      // Zeller's congruence: the weekday of the month's first day.
      int m1 = (c.month + 9) % 12 + 1;
      int yy0 = c.month <= 2 ? year - 1 : year;
      int yy1 = yy0 / 100;
      int yy2 = yy0 % 100;
      int dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
      if (dow < 0) dow += 7;
      // Days from the 1st to the first wanted weekday. For M3.5.0 in 2024, March 1 is a Friday
      // (5), so d is -5, then 2: March 3.
      int d = c.day - dow;
      if (d < 0) d += 7;
      for (int i = 1; i < c.week; ++i) {
        // Week 5 means the last one, so stepping stops at the month's end. From March 3, 2024 four
        // steps reach d = 30, March 31; in a shorter month the fourth may not be taken.
        if (d + 7 >= myday[0] - myday[-1]) break;
        d += 7;
      }
      t += d * int64_t{86400};
      break;
    }
  }
  // The change is given in local time, so the offset comes off: 02:00 at 3600 seconds east is
  // 01:00 UTC.
  return t - offset + c.secs;
}

void TzifZone::FromRule(int64_t t, struct tm* out) const {
  bool dst = false;
  if (rule_.has_dst) {
    struct tm utc;
    BreakDown(t, 0, &utc);
    const int year = utc.tm_year + 1900;
    // Each change is timed by the clock in force just before it: standard time for the start,
    // summer time for the end.
    const int64_t start = ChangeTime(rule_.start, rule_.std.offset, year);
    const int64_t end = ChangeTime(rule_.end, rule_.dst.offset, year);
    // South of the equator summer time spans the turn of the year.
    dst = start > end ? (t < end || t >= start) : (t >= start && t < end);
  }
  const Type& type = dst ? rule_.dst : rule_.std;
  BreakDown(t, type.offset, out);
  out->tm_isdst = dst ? 1 : 0;
}

void TzifZone::LocalTime(int64_t t, struct tm* out) const {
  size_t type;
  if (times_.empty() || t < times_.front()) {
    // Before any transition: the first type that is not summer time.
    type = 0;
    while (type < types_.size() && types_[type].dst) ++type;
    // With summer types only, the first one serves.
    if (type == types_.size()) type = 0;
  } else if (t >= times_.back()) {
    // The moment of the last transition itself already goes by the rule.
    if (has_rule_) {
      FromRule(t, out);
      return;
    }
    type = indexes_.back();
  } else {
    // upper_bound finds the first transition later than t, so a time equal to a transition already
    // has its new type. With transitions at 100 and 200, t = 100 gives after = 1 and index 0. The
    // branches above keep `after` from being 0.
    size_t after = static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), t) - times_.begin());
    type = indexes_[after - 1];
  }
  BreakDown(t, types_[type].offset, out);
  out->tm_isdst = types_[type].dst ? 1 : 0;
}

bool ReadZoneFile(const char* path, std::string* data) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // Zone files are a few KiB: the first read takes one whole.
  data->resize(8192);
  size_t got = 0;
  bool whole = false;
  while (!whole) {
    // The buffer doubles from 8192 up to kMaxFile; a file still incomplete when that is full is
    // given up.
    if (got == data->size()) {
      if (data->size() >= kMaxFile) break;
      data->resize(data->size() * 2);
    }
    ssize_t n = ::read(fd, data->data() + got, data->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    // Only the bytes read so far are shown; the rest of the buffer is zero filling that would pass
    // for file content.
    size_t want = TzifZone::WholeLength(std::string_view(*data).substr(0, got));
    whole = want != 0 && got >= want;
  }
  ::close(fd);
  // Also trimmed on failure, when *data holds the incomplete bytes; only a failed open leaves it
  // untouched.
  data->resize(got);
  return whole;
}

}  // namespace kelvane
