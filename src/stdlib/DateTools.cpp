/*
 * Formats dates by strftime-like directives, finds month lengths, and converts between a span in
 * milliseconds and a record of its parts. The script entry points first turn their argument into a
 * Date and then call the C++ functions. Calendar fields come from Date::local, so formatting and
 * month lengths follow the process's time zone, while makeUtc passes its fields to Date::utcTime.
 * The names are fixed English ones, independent of the locale.
 */
#include "stdlib/DateTools.h"

#include <cmath>
#include <cstdio>

#include "core/ClassBuilder.h"

namespace brindle::sys {

namespace {

// Indexed by tm_wday, which counts from 0 for Sunday.
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};

// The width is a minimum: a longer number is written in full. Both formats take width and value in
// the same order, so one call serves either fill.
void pad(std::string& out, long v, int width, char fill) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fill == '0' ? "%0*ld" : "%*ld", width, v);
  out += buf;
}

std::shared_ptr<Date> dateArg(const Value& v) {
  auto d = v.as<Date>();
  // Null and objects of another type end here, so the callers can dereference the result.
  if (!d) throw Error("A Date expected, got " + std::string(kindName(v.kind())));
  return d;
}

// Without a record, the part counts as zero.
double field(const RecordPtr& o, const char* name) {
  return o ? o->get(name).toFloat() : 0.0;
}

}  // namespace

const ClassInfo& DateTools::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<DateTools>("brindle.sys.DateTools")
          .staticMethod("format", [](const Value& d, std::string f) { return format(*dateArg(d), f); })
          .staticMethod("delta", [](const Value& d, double t) { return delta(*dateArg(d), t); })
          .staticMethod("getMonthDays", [](const Value& d) { return getMonthDays(*dateArg(d)); })
          .staticMethod("seconds", [](double n) { return seconds(n); })
          .staticMethod("minutes", [](double n) { return minutes(n); })
          .staticMethod("hours", [](double n) { return hours(n); })
          .staticMethod("days", [](double n) { return days(n); })
          .staticMethod("parse", [](double t) { return parse(t); })
          .staticMethod("make", [](RecordPtr o) { return make(o); })
          .staticMethod("makeUtc",
                        [](int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s) {
                          return Date::utcTime(y, mo, d, h, mi, s);
                        })
          .build();
  return info;
}

// Copies plain characters and replaces each directive from a single tm. Combined directives such
// as %T call format again with a fixed pattern.
std::string DateTools::format(const Date& d, std::string_view f) {
  std::tm tm = d.local();
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    // Steps onto the directive letter; a lone "%" at the end has none and is an error.
    if (++i >= f.size()) throw Error("Date format ends in '%'");
    // Midnight and noon both read 12, and 13 becomes 1.
    int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    switch (f[i]) {
      case 'a': out.append(kDayNames[tm.tm_wday], 3); break;
      case 'A': out += kDayNames[tm.tm_wday]; break;
      case 'b':
      case 'h': out.append(kMonthNames[tm.tm_mon], 3); break;
      case 'B': out += kMonthNames[tm.tm_mon]; break;
      case 'C': pad(out, (tm.tm_year + 1900L) / 100, 2, '0'); break;
      case 'd': pad(out, tm.tm_mday, 2, '0'); break;
      case 'e': pad(out, tm.tm_mday, 2, ' '); break;
      case 'D': out += format(d, "%m/%d/%y"); break;
      case 'F': out += format(d, "%Y-%m-%d"); break;
      case 'H': pad(out, tm.tm_hour, 2, '0'); break;
      case 'k': pad(out, tm.tm_hour, 2, ' '); break;
      case 'I': pad(out, hour12, 2, '0'); break;
      case 'l': pad(out, hour12, 2, ' '); break;
      // tm_yday counts from 0, so 1 January prints as 001.
      case 'j': pad(out, tm.tm_yday + 1, 3, '0'); break;
      case 'm': pad(out, tm.tm_mon + 1, 2, '0'); break;
      case 'M': pad(out, tm.tm_min, 2, '0'); break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'p': out += tm.tm_hour < 12 ? "AM" : "PM"; break;
      case 'r': out += format(d, "%I:%M:%S %p"); break;
      case 'R': out += format(d, "%H:%M"); break;
      // Rounds down as Date does, so that times before the epoch agree with the printed fields.
      case 's': out += std::to_string(static_cast<long long>(std::floor(d.getTime() / 1000.0))); break;
      case 'S': pad(out, tm.tm_sec, 2, '0'); break;
      case 'T': out += format(d, "%H:%M:%S"); break;
      // Here Monday is 1 and Sunday 7, while %w has Sunday as 0.
      case 'u': out += std::to_string(tm.tm_wday == 0 ? 7 : tm.tm_wday); break;
      case 'w': out += std::to_string(tm.tm_wday); break;
      case 'y': pad(out, (tm.tm_year + 1900L) % 100, 2, '0'); break;
      case 'Y': out += std::to_string(tm.tm_year + 1900L); break;
      case 'z': {
        long off = tm.tm_gmtoff / 60;
        out += off < 0 ? '-' : '+';
        // Hours and minutes are packed into one decimal number: 330 minutes give 5 * 100 + 30,
        // printed as 0530. The sign is written separately because the padding works on the
        // absolute value.
        pad(out, std::labs(off) / 60 * 100 + std::labs(off) % 60, 4, '0');
        break;
      }
      case '%': out += '%'; break;
      default: throw Error(std::string("Date format directive %") + f[i] + " is not known");
    }
  }
  return out;
}

int64_t DateTools::getMonthDays(const Date& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::tm tm = d.local();
  int64_t y = tm.tm_year + 1900LL;
  // Century years are leap years only when 400 divides them: 2000 is, 1900 is not.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return tm.tm_mon == 1 && leap ? 29 : kDays[tm.tm_mon];
}

// Each part is the remainder within the next larger unit, cut towards zero. 93784005 gives 1 day,
// 2 hours, 3 minutes, 4 seconds and 5 ms. A negative span gives negative parts: -1500 is -1 second
// and -500 ms.
RecordPtr DateTools::parse(double t) {
  double s = t / 1000.0;
  double m = s / 60.0;
  double h = m / 60.0;
  return Record::make({{"ms", std::fmod(t, 1000.0)},
                       {"seconds", static_cast<int64_t>(std::fmod(s, 60.0))},
                       {"minutes", static_cast<int64_t>(std::fmod(m, 60.0))},
                       {"hours", static_cast<int64_t>(std::fmod(h, 24.0))},
                       {"days", static_cast<int64_t>(h / 24.0)}});
}

// The reverse of parse, from days inwards: 1 day and 2 hours are 26 hours, then 1563 minutes,
// 93784 seconds and 93784005 ms. Parts may exceed their unit, so 90 minutes count as an hour and a
// half.
double DateTools::make(const RecordPtr& o) {
  return field(o, "ms") + 1000.0 * (field(o, "seconds") +
                                    60.0 * (field(o, "minutes") +
                                            60.0 * (field(o, "hours") + 24.0 * field(o, "days"))));
}

}  // namespace brindle::sys
