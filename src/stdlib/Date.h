#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "core/Object.h"

namespace brindle::sys {

// An instant, read and written in local time (the process's time zone) or in UTC. Months
// count from 0 for January; `getTime` is milliseconds since 1970-01-01 00:00:00 UTC.
class Date : public Object {
  BRINDLE_OBJECT
 public:
  // Local time; fields out of their range carry over (day 32 is the next month's first).
  Date(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
  explicit Date(double time) : time_(time) {}

  static std::shared_ptr<Date> now();
  static std::shared_ptr<Date> fromTime(double time) { return std::make_shared<Date>(time); }
  // "YYYY-MM-DD hh:mm:ss", "YYYY-MM-DD" (local midnight), "hh:mm:ss" (that time on
  // 1970-01-01, local), and ISO 8601 "YYYY-MM-DDThh:mm:ss[.fff][Z|+hh:mm]". Anything else, or
  // a field out of range, is an error.
  static std::shared_ptr<Date> fromString(std::string_view s);
  // The instant of a UTC date and time.
  static double utcTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                        int64_t second);

  double getTime() const { return time_; }
  int64_t getFullYear() const { return local().tm_year + 1900LL; }
  int64_t getMonth() const { return local().tm_mon; }
  int64_t getDate() const { return local().tm_mday; }
  int64_t getDay() const { return local().tm_wday; }
  int64_t getHours() const { return local().tm_hour; }
  int64_t getMinutes() const { return local().tm_min; }
  int64_t getSeconds() const { return local().tm_sec; }
  int64_t getUTCFullYear() const { return utc().tm_year + 1900LL; }
  int64_t getUTCMonth() const { return utc().tm_mon; }
  int64_t getUTCDate() const { return utc().tm_mday; }
  int64_t getUTCDay() const { return utc().tm_wday; }
  int64_t getUTCHours() const { return utc().tm_hour; }
  int64_t getUTCMinutes() const { return utc().tm_min; }
  int64_t getUTCSeconds() const { return utc().tm_sec; }
  // Minutes to add to local time to get UTC (negative east of Greenwich), as JavaScript has it.
  int64_t getTimezoneOffset() const;
  // "YYYY-MM-DD hh:mm:ss" in local time.
  std::string toString() const override;

  std::tm local() const;
  std::tm utc() const;

 private:
  double time_;
};

}  // namespace brindle::sys
