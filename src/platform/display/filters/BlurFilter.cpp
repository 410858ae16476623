/*
 * Registers the blur filter and turns its public fields into whole-pixel radii and a pass count
 * for the shared kernels.
 */
#include "platform/display/filters/BlurFilter.h"

#include "core/ClassBuilder.h"
#include "platform/display/filters/FilterArgs.h"
#include "platform/display/filters/FilterKernels.h"

namespace brindle::display {

const ClassInfo& BlurFilter::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<BlurFilter>("brindle.filters.BlurFilter")
      .base<BitmapFilter>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<BlurFilter>(argOr(a, 0, 4.0), argOr(a, 1, 4.0), argOr(a, 2, 1));
      })
      .field("blurX", &BlurFilter::blurX)
      .field("blurY", &BlurFilter::blurY)
      .field("quality", &BlurFilter::quality)
      .build();
  return info;
}

FilterReach BlurFilter::reach() const {
  int passes = FilterKernels::passesOf(quality);
  // Each pass spreads by one radius, so radius 2 with 3 passes reaches 6 pixels.
  int rx = FilterKernels::radiusOf(blurX) * passes, ry = FilterKernels::radiusOf(blurY) * passes;
  return {rx, ry, rx, ry};
}

void BlurFilter::apply(const PixelView& pixels) const {
  // Radii and passes are derived exactly as in `reach`; change both together, or the blur and the
  // room made for it disagree.
  FilterKernels::blur(pixels, FilterKernels::radiusOf(blurX), FilterKernels::radiusOf(blurY),
                      FilterKernels::passesOf(quality));
}

}  // namespace brindle::display
