/*
 * Keeps an instant as milliseconds since the epoch and converts it to and from calendar fields.
 * Local fields go in through mktime and come out through localtime_r, so they follow the process's
 * time zone, while UTC fields go in through day arithmetic and come out through gmtime_r.
 * fromString parses text and picks one of the two ways in, depending on whether a zone is given.
 * The getters compute their fields anew on each call.
 */
#include "stdlib/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/ClassBuilder.h"

namespace brindle::sys {

namespace {

// Rounds down, not towards zero: -1 ms belongs to second -1, which is 23:59:59 on the day before
// the epoch.
std::time_t seconds(double time) { return static_cast<std::time_t>(std::floor(time / 1000.0)); }

double fromLocal(std::tm tm) {
  tm.tm_isdst = -1;  // let the time zone say whether summer time applies
  std::time_t t = std::mktime(&tm);
  // mktime returns -1 for failure, but also for the second before the epoch, so -1 is accepted
  // only when tm reads 31 December 1969.
  if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
    throw Error("Date out of range");
  return static_cast<double>(t) * 1000.0;
}

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, size_t& pos, int n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (int i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

// Leaves pos alone on a mismatch, so a caller can ignore the result to make a character optional.
bool expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// month0 must be from 0 to 11, as it indexes the table.
int daysIn(int year, int month0) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month0 == 1 && leapYear(year) ? 29 : kDays[month0];
}

[[noreturn]] void badDate(std::string_view s) {
  throw Error("Invalid date: \"" + std::string(s) + "\"");
}

}  // namespace

const ClassInfo& Date::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Date>("brindle.sys.Date")
          .constructor<int64_t, int64_t, int64_t, int64_t, int64_t, int64_t>()
          .method("getTime", &Date::getTime)
          .method("getFullYear", &Date::getFullYear)
          .method("getMonth", &Date::getMonth)
          .method("getDate", &Date::getDate)
          .method("getDay", &Date::getDay)
          .method("getHours", &Date::getHours)
          .method("getMinutes", &Date::getMinutes)
          .method("getSeconds", &Date::getSeconds)
          .method("getUTCFullYear", &Date::getUTCFullYear)
          .method("getUTCMonth", &Date::getUTCMonth)
          .method("getUTCDate", &Date::getUTCDate)
          .method("getUTCDay", &Date::getUTCDay)
          .method("getUTCHours", &Date::getUTCHours)
          .method("getUTCMinutes", &Date::getUTCMinutes)
          .method("getUTCSeconds", &Date::getUTCSeconds)
          .method("getTimezoneOffset", &Date::getTimezoneOffset)
          .method("toString", &Date::toString)
          .staticMethod("now", [] { return now(); })
          .staticMethod("fromTime", [](double t) { return fromTime(t); })
          .staticMethod("fromString",
                        [](const Value& s) {
                          if (!s.isString()) throw Error("Date.fromString expects a string");
                          return fromString(s.str());
                        })
          .build();
  return info;
}

// The limit keeps each field, and the year less 1900, within int. Fields beyond their calendar
// range are left for mktime to carry over.
Date::Date(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  auto narrow = [](int64_t v) {
    if (v < -100'000'000 || v > 100'000'000) throw Error("Date field out of range: " + std::to_string(v));
    return static_cast<int>(v);
  };
  std::tm tm{};
  tm.tm_year = narrow(year) - 1900;
  tm.tm_mon = narrow(month);
  tm.tm_mday = narrow(day);
  tm.tm_hour = narrow(hour);
  tm.tm_min = narrow(minute);
  tm.tm_sec = narrow(second);
  time_ = fromLocal(tm);
}

std::shared_ptr<Date> Date::now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return std::make_shared<Date>(static_cast<double>(ms.count()));
}

double Date::utcTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                     int64_t second) {
  // The constructor's range, which also keeps every step below inside 64 bits.
  for (int64_t v : {year, month, day, hour, minute, second}) {
    if (v < -100'000'000 || v > 100'000'000) throw Error("Date field out of range: " + std::to_string(v));
  }
  // Days from the civil date (Howard Hinnant's algorithm), months carried into years first.
  int64_t y = year + (month >= 0 ? month / 12 : (month - 11) / 12);
  int64_t m = ((month % 12) + 12) % 12 + 1;
  // Years are counted from March here, which puts the leap day at the very end; January and
  // February belong to the year before.
  y -= m <= 2;
  // Blocks of 400 years have 146097 days each. Subtracting 399 first makes the division round
  // down, so year -1 falls in era -1 with yoe 399.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 1 March of year 0 to the epoch. For 1970-01-01, y is 1969, era 4,
  // yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 gives 0. Days, hours and smaller
  // fields are simply added, so values out of range carry over.
  int64_t days = era * 146097 + doe - 719468 + (day - 1);
  return static_cast<double>(((days * 24 + hour) * 60 + minute) * 60 + second) * 1000.0;
}

std::shared_ptr<Date> Date::fromString(std::string_view s) {
  size_t pos = 0;
  // Month and day start at 1 so that a time without a date passes the range check below.
  int y = 0, mo = 1, d = 1, h = 0, mi = 0, sec = 0;
  bool hasDate = false;
  // A dash in fifth place marks a date; other text has to parse as a time.
  if (s.size() >= 10 && s[4] == '-') {
    if (!digits(s, pos, 4, y) || !expect(s, pos, '-') || !digits(s, pos, 2, mo) ||
        !expect(s, pos, '-') || !digits(s, pos, 2, d))
      badDate(s);
    hasDate = true;
    if (pos < s.size() && !expect(s, pos, ' ') && !expect(s, pos, 'T')) badDate(s);
  }
  double fraction = 0;
  bool utc = false;
  int offsetMinutes = 0;
  // A date alone skips this block and stays at midnight.
  if (pos < s.size() || !hasDate) {
    if (!digits(s, pos, 2, h) || !expect(s, pos, ':') || !digits(s, pos, 2, mi) ||
        !expect(s, pos, ':') || !digits(s, pos, 2, sec))
      badDate(s);
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      // The first digit is worth 100 ms and each further one a tenth of that, so ".25" gives 200 +
      // 50.
      double scale = 100;
      size_t start = pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        fraction += (s[pos++] - '0') * scale;
        scale /= 10;
      }
      if (pos == start) badDate(s);
    }
    // A zone is read only after a date. In "12:00:00Z" the Z stays unread and the check for
    // left-over text rejects it.
    if (pos < s.size() && hasDate) {
      if (s[pos] == 'Z') {
        ++pos;
        utc = true;
      } else if (s[pos] == '+' || s[pos] == '-') {
        int sign = s[pos++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(s, pos, 2, oh)) badDate(s);
        // The colon is optional: "+01:30" and "+0130" both give 90 minutes.
        expect(s, pos, ':');
        if (!digits(s, pos, 2, om) || oh > 23 || om > 59) badDate(s);
        utc = true;
        offsetMinutes = sign * (oh * 60 + om);
      }
    }
  }
  if (pos != s.size()) badDate(s);
  // The month is tested before daysIn uses it as an index.
  if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo - 1) || h > 23 || mi > 59 || sec > 59) badDate(s);
  if (!hasDate) {
    y = 1970;
    mo = 1;
    d = 1;
  }
  double time;
  if (utc) {
    // The offset is how far the zone is ahead of UTC, so it is subtracted: 12:00 at +02:00 is
    // 10:00 UTC.
    time = utcTime(y, mo - 1, d, h, mi, sec) - offsetMinutes * 60000.0;
  } else {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    time = fromLocal(tm);
  }
  return std::make_shared<Date>(time + fraction);
}

std::tm Date::local() const {
  std::time_t t = seconds(time_);
  std::tm tm{};
  // localtime_r fills the caller's own tm, so threads do not share a result; it returns null when
  // the year does not fit.
  if (!localtime_r(&t, &tm)) throw Error("Date out of range");
  return tm;
}

std::tm Date::utc() const {
  std::time_t t = seconds(time_);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) throw Error("Date out of range");
  return tm;
}

int64_t Date::getTimezoneOffset() const {
  std::tm tm = local();
  // tm_gmtoff is in seconds east of UTC at this instant, summer time included: 7200 gives -120.
  return -tm.tm_gmtoff / 60;
}

std::string Date::toString() const {
  std::tm tm = local();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace brindle::sys
