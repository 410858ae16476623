#pragma once

#include "platform/display/filters/BitmapFilter.h"

namespace brindle::display {

// Softens: a box blur of `blurX` by `blurY` pixels, `quality` passes.
class BlurFilter : public BitmapFilter {
  BRINDLE_OBJECT
 public:
  explicit BlurFilter(double blurX = 4, double blurY = 4, int quality = 1)
      : blurX(blurX), blurY(blurY), quality(quality) {}

  double blurX, blurY;
  int quality;

  BitmapFilterPtr cloneFilter() const override { return std::make_shared<BlurFilter>(*this); }
  FilterReach reach() const override;
  void apply(const PixelView& pixels) const override;
};

}  // namespace brindle::display
