/*
 * Checks Date and DateTools: reading fields, parsing text, formatting, and arithmetic in
 * milliseconds. The fixture sets TZ before each test and puts the process's own setting back
 * afterwards, so local results do not depend on the machine. Expected values mix local fields with
 * UTC instants, which shows that the offset is applied in the right direction and changes with
 * summer time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/ErrorOf.h"
#include "stdlib/Date.h"
#include "stdlib/DateTools.h"

namespace brindle::sys {
namespace {

// Every case runs in a fixed zone: Central European Time, one hour east of UTC in winter and
// two in summer.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer getenv returned. The flag
    // beside it tells an unset TZ from an empty one, which TearDown must restore differently.
    saved_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    // A POSIX rule rather than a zone name: it needs no time zone database.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library take up the new TZ; not every local time function rereads the variable
    // by itself. In the rule the sign is reversed: CET-1 is one hour east of UTC, and M3.5.0 is
    // the last Sunday of March.
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(DateTest, FieldsAreLocalAndMonthsCountFromZero) {
  Date d(2024, 0, 31, 13, 5, 9);  // 31 January 2024, a Wednesday
  EXPECT_EQ(d.getFullYear(), 2024);
  EXPECT_EQ(d.getMonth(), 0);
  EXPECT_EQ(d.getDate(), 31);
  EXPECT_EQ(d.getDay(), 3);
  EXPECT_EQ(d.getHours(), 13);
  EXPECT_EQ(d.getUTCHours(), 12);
  EXPECT_EQ(d.getMinutes(), 5);
  EXPECT_EQ(d.getSeconds(), 9);
  // Minutes from local time to UTC, hence negative east of Greenwich: 13:05 local is 12:05 UTC.
  EXPECT_EQ(d.getTimezoneOffset(), -60);
  EXPECT_DOUBLE_EQ(d.getTime(), 1706702709000.0);
  EXPECT_EQ(d.toString(), "2024-01-31 13:05:09");
  EXPECT_EQ(Date(2024, 0, 32, 0, 0, 0).toString(), "2024-02-01 00:00:00");  // carries over
  EXPECT_EQ(Date(2024, 6, 1, 12, 0, 0).getUTCHours(), 10);                  // summer time
  EXPECT_EQ(Date::fromTime(0)->toString(), "1970-01-01 01:00:00");
}

// Text without a zone is local, and a time alone falls on 1 January 1970. Text with a zone is
// converted: 08:00 at -0130 is 09:30 UTC, which is 11:30 in summer here.
TEST_F(DateTest, FromStringForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-02-29 23:59:58", "2024-02-29 23:59:58"},
      {"2024-02-29", "2024-02-29 00:00:00"},
      {"10:20:30", "1970-01-01 10:20:30"},
      {"2024-07-01T08:00:00Z", "2024-07-01 10:00:00"},
      {"2024-07-01T08:00:00+02:00", "2024-07-01 08:00:00"},
      {"2024-07-01T08:00:00.250-0130", "2024-07-01 11:30:00"},
  };
  for (const auto& [text, local] : cases) EXPECT_EQ(Date::fromString(text)->toString(), local) << text;
  EXPECT_DOUBLE_EQ(Date::fromString("1970-01-01T00:00:01.5Z")->getTime(), 1500.0);
  // Parsing is strict where the constructor carries over: 29 February 2023 is an error, not 1
  // March. Single-digit fields, missing seconds and trailing characters are refused too.
  for (const char* bad : {"", "2023-02-29", "2024-13-01", "2024-1-01", "24:00:00", "12:00",
                          "2024-01-01x", "2024-01-01T10:00:00+2", "yesterday"}) {
    EXPECT_EQ(errorOf([&] { Date::fromString(bad); }), "Invalid date: \"" + std::string(bad) + "\"");
  }
}

TEST_F(DateTest, FormatDirectives) {
  Date d(2024, 2, 5, 7, 8, 9);  // Tuesday 5 March 2024
  const std::pair<const char*, const char*> cases[] = {
      {"%Y-%m-%d %H:%M:%S", "2024-03-05 07:08:09"},
      {"%a %A %b %B %h", "Tue Tuesday Mar March Mar"},
      {"%C %y %e %k %l %I %p", "20 24  5  7  7 07 AM"},
      {"%D|%F|%R|%T|%r", "03/05/24|2024-03-05|07:08|07:08:09|07:08:09 AM"},
      {"%j %u %w %z %%", "065 2 2 +0100 %"},
      {"%s", "1709618889"},
      {"a%nb%tc", "a\nb\tc"},
  };
  for (const auto& [f, expected] : cases) EXPECT_EQ(DateTools::format(d, f), expected) << f;
  // The 12-hour clock has no hour 0: midnight and noon both print as 12, told apart by AM and PM.
  EXPECT_EQ(DateTools::format(Date(2024, 0, 1, 0, 0, 0), "%I %p"), "12 AM");
  EXPECT_EQ(DateTools::format(Date(2024, 0, 1, 12, 0, 0), "%I %p"), "12 PM");
  EXPECT_EQ(errorOf([&] { DateTools::format(d, "%Q"); }), "Date format directive %Q is not known");
  EXPECT_EQ(errorOf([&] { DateTools::format(d, "100%"); }), "Date format ends in '%'");
}

TEST_F(DateTest, ArithmeticAndMonthLengths) {
  Date d(2024, 2, 30, 12, 0, 0);  // the day summer time begins is 31 March
  // A day is a fixed 24 hours, not a calendar step: 12:00 winter time plus 24 hours reads 13:00
  // once the clocks have gone forward.
  EXPECT_EQ(DateTools::delta(d, DateTools::days(1))->toString(), "2024-03-31 13:00:00");
  EXPECT_EQ(DateTools::delta(d, -DateTools::hours(36))->toString(), "2024-03-29 00:00:00");
  EXPECT_DOUBLE_EQ(DateTools::minutes(2) + DateTools::seconds(3), 123000.0);
  // Months count from zero, so 1 is February. 2000 is a leap year and 1900 is not, by the century
  // rule.
  const std::tuple<int, int, int64_t> months[] = {
      {2024, 1, 29}, {2023, 1, 28}, {2000, 1, 29}, {1900, 1, 28}, {2024, 3, 30}, {2024, 11, 31}};
  for (const auto& [y, m, days] : months)
    EXPECT_EQ(DateTools::getMonthDays(Date(y, m, 1, 0, 0, 0)), days) << y << "-" << m;
  // The 4005 ms split into 4 seconds and 5 ms; make must put the same total together again.
  RecordPtr parts = DateTools::parse(DateTools::days(2) + DateTools::hours(3) + 4005);
  EXPECT_EQ(Value(parts).toString(), "{ ms : 5, seconds : 4, minutes : 0, hours : 3, days : 2 }");
  EXPECT_DOUBLE_EQ(DateTools::make(parts), DateTools::days(2) + DateTools::hours(3) + 4005);
  EXPECT_DOUBLE_EQ(Date::utcTime(2024, 0, 31, 12, 5, 9), 1706702709000.0);
}

}  // namespace
}  // namespace brindle::sys
