/*
 * Multiplies and offsets the channels of unpremultiplied colours, and lets scripts build, edit and
 * combine such adjustments. Eight public doubles are the whole adjustment and are stored
 * unchecked; non-finite or out-of-range numbers are dealt with when color or apply turns them into
 * bytes. concat folds two transforms into one without touching a pixel.
 */
#include "platform/display/geom/ColorTransform.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& ColorTransform::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ColorTransform>("brindle.geom.ColorTransform")
      .constructor([](Args args) -> ObjectPtr {
        // Missing arguments keep the constructor's defaults: multipliers 1, offsets 0.
        double v[8] = {1, 1, 1, 1, 0, 0, 0, 0};
        for (size_t i = 0; i < 8 && i < args.size(); ++i) {
          if (!args[i].isNull()) v[i] = arg<double>(args, i);
        }
        return std::make_shared<ColorTransform>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      })
      .field("redMultiplier", &ColorTransform::redMultiplier)
      .field("greenMultiplier", &ColorTransform::greenMultiplier)
      .field("blueMultiplier", &ColorTransform::blueMultiplier)
      .field("alphaMultiplier", &ColorTransform::alphaMultiplier)
      .field("redOffset", &ColorTransform::redOffset)
      .field("greenOffset", &ColorTransform::greenOffset)
      .field("blueOffset", &ColorTransform::blueOffset)
      .field("alphaOffset", &ColorTransform::alphaOffset)
      .property("color", &ColorTransform::color, &ColorTransform::setColor)
      .method("concat", [](ColorTransform& c, Args a) {
        auto second = arg<ColorTransformPtr>(a, 0);
        if (!second) throw Error("Parameter second must be non-null");
        c.concat(*second);
      })
      .method("clone", &ColorTransform::clone)
      .method("toString", [](ColorTransform& c, Args) { return c.toString(); })
      .build();
  return info;
}

// Copies the eight numbers and leaves the Object base unassigned, so whatever the base holds stays
// with this object.
ColorTransform& ColorTransform::operator=(const ColorTransform& o) {
  redMultiplier = o.redMultiplier, greenMultiplier = o.greenMultiplier;
  blueMultiplier = o.blueMultiplier, alphaMultiplier = o.alphaMultiplier;
  redOffset = o.redOffset, greenOffset = o.greenOffset;
  blueOffset = o.blueOffset, alphaOffset = o.alphaOffset;
  return *this;
}

// Fractions are cut, not rounded: an offset of 127.9 reads as 127. Negative and non-finite offsets
// read as 0.
int64_t ColorTransform::color() const {
  auto channel = [](double offset) {
    return static_cast<int64_t>(std::clamp(std::isfinite(offset) ? offset : 0.0, 0.0, 255.0));
  };
  return channel(redOffset) << 16 | channel(greenOffset) << 8 | channel(blueOffset);
}

// Bits above the low 24 are ignored. 0x3366CC gives the offsets 51, 102 and 204.
void ColorTransform::setColor(int64_t rgb) {
  redMultiplier = greenMultiplier = blueMultiplier = 0;
  redOffset = static_cast<double>((rgb >> 16) & 0xFF);
  greenOffset = static_cast<double>((rgb >> 8) & 0xFF);
  blueOffset = static_cast<double>(rgb & 0xFF);
}

// The offsets go first because they need this transform's old multipliers. With 0.5 and 10 here
// and 2 and 20 in s, the result is multiplier 1 and offset 10 + 0.5 * 20 = 20: 100 becomes 120, as
// it does through 220 in two steps. No clamping happens in between, so two separate apply calls
// can differ once a channel leaves 0..255.
void ColorTransform::concat(const ColorTransform& s) {
  redOffset += redMultiplier * s.redOffset;
  greenOffset += greenMultiplier * s.greenOffset;
  blueOffset += blueMultiplier * s.blueOffset;
  alphaOffset += alphaMultiplier * s.alphaOffset;
  redMultiplier *= s.redMultiplier;
  greenMultiplier *= s.greenMultiplier;
  blueMultiplier *= s.blueMultiplier;
  alphaMultiplier *= s.alphaMultiplier;
}

bool ColorTransform::isIdentity() const {
  return redMultiplier == 1 && greenMultiplier == 1 && blueMultiplier == 1 &&
         alphaMultiplier == 1 && redOffset == 0 && greenOffset == 0 && blueOffset == 0 &&
         alphaOffset == 0;
}

// Expects colour that is not premultiplied, since alpha and colour change independently. A
// non-finite result counts as 0, even positive infinity, and clamping before the shift keeps a
// channel out of its neighbour's bits.
uint32_t ColorTransform::apply(uint32_t argb) const {
  auto channel = [argb](int shift, double m, double o) {
    double v = ((argb >> shift) & 0xFF) * m + o;
    if (!std::isfinite(v)) v = 0;
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
  };
  return channel(24, alphaMultiplier, alphaOffset) | channel(16, redMultiplier, redOffset) |
         channel(8, greenMultiplier, greenOffset) | channel(0, blueMultiplier, blueOffset);
}

std::string ColorTransform::toString() const {
  return "(redMultiplier=" + formatFloat(redMultiplier) +
         ", greenMultiplier=" + formatFloat(greenMultiplier) +
         ", blueMultiplier=" + formatFloat(blueMultiplier) +
         ", alphaMultiplier=" + formatFloat(alphaMultiplier) +
         ", redOffset=" + formatFloat(redOffset) + ", greenOffset=" + formatFloat(greenOffset) +
         ", blueOffset=" + formatFloat(blueOffset) + ", alphaOffset=" + formatFloat(alphaOffset) +
         ")";
}

}  // namespace brindle::display
