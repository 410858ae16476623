/*
 * Publishes the quality constants as static fields of the registered class.
 */
#include "platform/display/filters/BitmapFilterQuality.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

namespace {
// `staticField` is given addresses, so the values sit in named objects that live as long as the
// program.
const int kLow = BitmapFilterQuality::LOW, kMedium = BitmapFilterQuality::MEDIUM,
          kHigh = BitmapFilterQuality::HIGH;
}  // namespace

const ClassInfo& BitmapFilterQuality::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<BitmapFilterQuality>("brindle.filters.BitmapFilterQuality")
      .staticField("LOW", &kLow)
      .staticField("MEDIUM", &kMedium)
      .staticField("HIGH", &kHigh)
      .build();
  return info;
}

}  // namespace brindle::display
