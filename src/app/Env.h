#pragma once

#include <atomic>
#include <string>

#include "core/Object.h"
#include "core/Trace.h"
#include "core/Value.h"

namespace brindle {

// Process-wide settings and helpers. Static only; every setting is read and written by its
// name through the class's static members.
class Env : public Object {
  BRINDLE_OBJECT
 public:
  static double SCALE;
  static int64_t ACCURACY;
  static std::atomic<bool> UNIT_TESTING;
  static int64_t MAX_FRAME_RATE;
  static int64_t MIN_FRAME_RATE;
  static int64_t VISIBLE_BITMAPS;
  static int64_t MAX_TEXTURE_SIZE;
  static int64_t BITMAP_SIZE_MULTIPLIER;
  static double AWAILABLE_TIME_FOR_DRAW;
  static Value defaultSystemFontName;
  static Value defaultSystemBoldFontName;
  static double defaultSystemFontSize;

  // Makes `log` the trace output of the process.
  static void setup();
  // One line on standard output: "Class->method[line] message"; nothing while UNIT_TESTING.
  static void log(const Value& value, const PosInfos& position);
  static double round(double x);
  static double getCurrentTimeStamp();
};

}  // namespace brindle
