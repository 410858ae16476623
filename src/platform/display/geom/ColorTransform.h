#pragma once

#include <cstdint>

#include "core/Object.h"

namespace brindle::display {

// A colour adjustment: each channel becomes value * multiplier + offset. Offsets are in
// channel units (-255 to 255), multipliers usually between 0 and 1.
class ColorTransform : public Object {
  BRINDLE_OBJECT
 public:
  ColorTransform(double redMultiplier = 1, double greenMultiplier = 1, double blueMultiplier = 1,
                 double alphaMultiplier = 1, double redOffset = 0, double greenOffset = 0,
                 double blueOffset = 0, double alphaOffset = 0)
      : redMultiplier(redMultiplier),
        greenMultiplier(greenMultiplier),
        blueMultiplier(blueMultiplier),
        alphaMultiplier(alphaMultiplier),
        redOffset(redOffset),
        greenOffset(greenOffset),
        blueOffset(blueOffset),
        alphaOffset(alphaOffset) {}
  ColorTransform(const ColorTransform&) = default;
  ColorTransform& operator=(const ColorTransform& o);

  double redMultiplier, greenMultiplier, blueMultiplier, alphaMultiplier;
  double redOffset, greenOffset, blueOffset, alphaOffset;

  // The RGB offsets as 0xRRGGBB. Setting it makes the colour solid: the multipliers become 0
  // and the offsets the colour's channels; alpha is kept.
  int64_t color() const;
  void setColor(int64_t rgb);
  // After this call, applying the result equals applying `second` first and this one after.
  void concat(const ColorTransform& second);
  bool isIdentity() const;
  // A 0xAARRGGBB colour with the transform applied, channels clamped to 0..255.
  uint32_t apply(uint32_t argb) const;
  std::shared_ptr<ColorTransform> clone() const { return std::make_shared<ColorTransform>(*this); }
  std::string toString() const override;
};

using ColorTransformPtr = std::shared_ptr<ColorTransform>;

}  // namespace brindle::display
