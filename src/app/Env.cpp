#include "app/Env.h"

#include <chrono>
#include <cmath>

#include "core/ClassBuilder.h"

namespace brindle {

double Env::SCALE = 1.0;
int64_t Env::ACCURACY = 1000000;
std::atomic<bool> Env::UNIT_TESTING{false};
int64_t Env::MAX_FRAME_RATE = 60;
int64_t Env::MIN_FRAME_RATE = 10;
int64_t Env::VISIBLE_BITMAPS = 3;
int64_t Env::MAX_TEXTURE_SIZE = 2048;
int64_t Env::BITMAP_SIZE_MULTIPLIER = 7;
double Env::AWAILABLE_TIME_FOR_DRAW = 1.0 / 6.0;
Value Env::defaultSystemFontName = "_sans";
Value Env::defaultSystemBoldFontName = "_sans";
double Env::defaultSystemFontSize = 12.0;

namespace {

// A font name setting: a null value stores an empty reference, anything else its string form.
Value fontName(const Value& v) { return v.isNull() ? Value() : Value(v.toString()); }

}  // namespace

const ClassInfo& Env::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Env>("Env")
      .staticField("SCALE", &Env::SCALE)
      .staticField("ACCURACY", &Env::ACCURACY)
      .staticProperty("UNIT_TESTING", [] { return Env::UNIT_TESTING.load(); },
                      [](const Value& v) { Env::UNIT_TESTING = v.toBool(); })
      .staticField("MAX_FRAME_RATE", &Env::MAX_FRAME_RATE)
      .staticField("MIN_FRAME_RATE", &Env::MIN_FRAME_RATE)
      .staticField("VISIBLE_BITMAPS", &Env::VISIBLE_BITMAPS)
      .staticField("MAX_TEXTURE_SIZE", &Env::MAX_TEXTURE_SIZE)
      .staticField("BITMAP_SIZE_MULTIPLIER", &Env::BITMAP_SIZE_MULTIPLIER)
      .staticField("AWAILABLE_TIME_FOR_DRAW", &Env::AWAILABLE_TIME_FOR_DRAW)
      .staticProperty("defaultSystemFontName", [] { return Env::defaultSystemFontName; },
                      [](const Value& v) { Env::defaultSystemFontName = fontName(v); })
      .staticProperty("defaultSystemBoldFontName", [] { return Env::defaultSystemBoldFontName; },
                      [](const Value& v) { Env::defaultSystemBoldFontName = fontName(v); })
      .staticField("defaultSystemFontSize", &Env::defaultSystemFontSize)
      .staticMethod("setup", [] { Env::setup(); })
      .staticMethod("log", [](const Value& value, RecordPtr position) {
        std::string cls = position ? position->get("className").toString() : "";
        std::string method = position ? position->get("methodName").toString() : "";
        int line = position ? static_cast<int>(position->get("lineNumber").toInt()) : 0;
        Env::log(value, PosInfos{cls.c_str(), method.c_str(), line});
      })
      .staticMethod("round", [](double x) { return Env::round(x); })
      .staticMethod("getCurrentTimeStamp", [] { return Env::getCurrentTimeStamp(); })
      .build();
  return info;
}

void Env::setup() { setTraceOutput(&Env::log); }

void Env::log(const Value& value, const PosInfos& position) {
  if (UNIT_TESTING) return;
  writeStdoutLine(formatTraceLine(value, position));
}

double Env::round(double x) {
  double accuracy = static_cast<double>(ACCURACY);
  return std::floor(x * accuracy + 0.5) / accuracy;
}

double Env::getCurrentTimeStamp() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace brindle
