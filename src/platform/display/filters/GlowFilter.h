#pragma once

#include <cstdint>

#include "platform/display/filters/BitmapFilter.h"

namespace brindle::display {

// A coloured, blurred halo around the shape (`inner`: along the inside of its edges);
// `knockout` leaves the shape itself out.
class GlowFilter : public BitmapFilter {
  BRINDLE_OBJECT
 public:
  explicit GlowFilter(uint32_t color = 0xFF0000, double alpha = 1, double blurX = 6,
                      double blurY = 6, double strength = 2, int quality = 1, bool inner = false,
                      bool knockout = false)
      : color(color), alpha(alpha), blurX(blurX), blurY(blurY), strength(strength),
        quality(quality), inner(inner), knockout(knockout) {}

  uint32_t color;
  double alpha, blurX, blurY, strength;
  int quality;
  bool inner, knockout;

  BitmapFilterPtr cloneFilter() const override { return std::make_shared<GlowFilter>(*this); }
  FilterReach reach() const override;
  void apply(const PixelView& pixels) const override;
};

}  // namespace brindle::display
