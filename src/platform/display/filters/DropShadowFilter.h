#pragma once

#include <cstdint>

#include "platform/display/filters/BitmapFilter.h"

namespace brindle::display {

// A blurred shadow `distance` pixels away at `angle` degrees (0 is to the right, 90 down);
// `inner` casts it inside the shape, `knockout` leaves the shape out, `hideObject` shows the
// shadow alone.
class DropShadowFilter : public BitmapFilter {
  BRINDLE_OBJECT
 public:
  explicit DropShadowFilter(double distance = 4, double angle = 45, uint32_t color = 0,
                            double alpha = 1, double blurX = 4, double blurY = 4,
                            double strength = 1, int quality = 1, bool inner = false,
                            bool knockout = false, bool hideObject = false)
      : distance(distance), angle(angle), color(color), alpha(alpha), blurX(blurX), blurY(blurY),
        strength(strength), quality(quality), inner(inner), knockout(knockout),
        hideObject(hideObject) {}

  double distance, angle;
  uint32_t color;
  double alpha, blurX, blurY, strength;
  int quality;
  bool inner, knockout, hideObject;

  BitmapFilterPtr cloneFilter() const override { return std::make_shared<DropShadowFilter>(*this); }
  FilterReach reach() const override;
  void apply(const PixelView& pixels) const override;
  // The shadow's offset in whole pixels.
  int offsetX() const;
  int offsetY() const;
};

}  // namespace brindle::display
