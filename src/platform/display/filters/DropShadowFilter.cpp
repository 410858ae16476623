/*
 * Registers the shadow filter and translates its fields into the kernel's parameters. Angle and
 * distance become a whole-pixel offset, which `reach` uses to size the margins and `apply` uses to
 * draw, so both must keep taking it from the same two methods. The blur radii and pass count are
 * likewise derived the same way in both.
 */
#include "platform/display/filters/DropShadowFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/ClassBuilder.h"
#include "platform/display/filters/FilterArgs.h"
#include "platform/display/filters/FilterKernels.h"

namespace brindle::display {

const ClassInfo& DropShadowFilter::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<DropShadowFilter>("brindle.filters.DropShadowFilter")
      .base<BitmapFilter>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<DropShadowFilter>(
            argOr(a, 0, 4.0), argOr(a, 1, 45.0),
            static_cast<uint32_t>(argOr<int64_t>(a, 2, 0) & 0xFFFFFF), argOr(a, 3, 1.0),
            argOr(a, 4, 4.0), argOr(a, 5, 4.0), argOr(a, 6, 1.0), argOr(a, 7, 1),
            argOr(a, 8, false), argOr(a, 9, false), argOr(a, 10, false));
      })
      .field("distance", &DropShadowFilter::distance)
      .field("angle", &DropShadowFilter::angle)
      .property("color", [](DropShadowFilter& f) { return int64_t(f.color); },
                [](DropShadowFilter& f, const Value& c) {
                  // Keeps the low 24 bits, as the constructor binding does: 0xFF336699 is stored
                  // as 0x336699, and opacity comes from `alpha` alone.
                  f.color = static_cast<uint32_t>(Conv<int64_t>::from(c) & 0xFFFFFF);
                })
      .field("alpha", &DropShadowFilter::alpha)
      .field("blurX", &DropShadowFilter::blurX)
      .field("blurY", &DropShadowFilter::blurY)
      .field("strength", &DropShadowFilter::strength)
      .field("quality", &DropShadowFilter::quality)
      .field("inner", &DropShadowFilter::inner)
      .field("knockout", &DropShadowFilter::knockout)
      .field("hideObject", &DropShadowFilter::hideObject)
      .build();
  return info;
}

namespace {
// Offsets are limited to what a bitmap can hold; a non-number is no offset.
int offsetOf(double v) {
  // Infinity also gives 0, not the limit. NaN has to be caught here because clamping would pass it
  // through to the rounding.
  if (!std::isfinite(v)) return 0;
  // Clamping first keeps the rounded value within `int`.
  return static_cast<int>(std::lround(std::clamp(v, -4096.0, 4096.0)));
}
}  // namespace

int DropShadowFilter::offsetX() const {
  // With the defaults, cos 45° times 4 is 2.83, which rounds to 3; `offsetY` gives 3 as well.
  return offsetOf(std::cos(angle * std::numbers::pi / 180.0) * distance);
}

int DropShadowFilter::offsetY() const {
  return offsetOf(std::sin(angle * std::numbers::pi / 180.0) * distance);
}

FilterReach DropShadowFilter::reach() const {
  // An inner shadow stays within the shape, so it needs no margin.
  if (inner) return {};
  int passes = FilterKernels::passesOf(quality);
  int rx = FilterKernels::radiusOf(blurX) * passes, ry = FilterKernels::radiusOf(blurY) * passes;
  int dx = offsetX(), dy = offsetY();
  // The offset takes room from one side and adds it to the opposite one. With a spread of 2 and
  // `dx` 3, left is max(0, -1) = 0 and right is 5; the floor at 0 stops a margin from going
  // negative.
  return {std::max(0, rx - dx), std::max(0, ry - dy), std::max(0, rx + dx), std::max(0, ry + dy)};
}

void DropShadowFilter::apply(const PixelView& pixels) const {
  FilterKernels::Shadow s;
  s.color = color, s.alpha = alpha, s.strength = strength;
  s.rx = FilterKernels::radiusOf(blurX), s.ry = FilterKernels::radiusOf(blurY);
  s.passes = FilterKernels::passesOf(quality);
  s.dx = offsetX(), s.dy = offsetY();
  s.inner = inner, s.knockout = knockout, s.hideObject = hideObject;
  FilterKernels::shadow(pixels, s);
}

}  // namespace brindle::display
