#pragma once

#include <string>
#include <string_view>

#include "core/Object.h"
#include "core/Record.h"
#include "stdlib/Date.h"

namespace brindle::sys {

// Date utilities: formatting, arithmetic in milliseconds, month lengths.
class DateTools : public Object {
  BRINDLE_OBJECT
 public:
  // strftime's directives, in local time with English names: %a %A %b %B %C %d %D %e %F %h %H
  // %I %j %k %l %m %M %n %p %r %R %s %S %t %T %u %w %y %Y %z %%. Any other is an error.
  static std::string format(const Date& d, std::string_view f);
  static std::shared_ptr<Date> delta(const Date& d, double ms) {
    return std::make_shared<Date>(d.getTime() + ms);
  }
  static int64_t getMonthDays(const Date& d);
  static double seconds(double n) { return n * 1000.0; }
  static double minutes(double n) { return n * 60'000.0; }
  static double hours(double n) { return n * 3'600'000.0; }
  static double days(double n) { return n * 86'400'000.0; }
  // A duration in milliseconds split into { ms, seconds, minutes, hours, days }, and back.
  static RecordPtr parse(double t);
  static double make(const RecordPtr& o);
};

}  // namespace brindle::sys
