/*
 * Exposes a glow to scripts and draws it through FilterKernels::shadow. The fields keep the
 * script's numbers, apart from the colour, which is cut to 24 bits. Blur and quality are limited
 * when reach and apply run, both through radiusOf and passesOf, so the margin matches what is
 * drawn.
 */
#include "platform/display/filters/GlowFilter.h"

#include "core/ClassBuilder.h"
#include "platform/display/filters/FilterArgs.h"
#include "platform/display/filters/FilterKernels.h"

namespace brindle::display {

const ClassInfo& GlowFilter::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GlowFilter>("brindle.filters.GlowFilter")
      .base<BitmapFilter>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<GlowFilter>(
            static_cast<uint32_t>(argOr<int64_t>(a, 0, 0xFF0000) & 0xFFFFFF), argOr(a, 1, 1.0),
            argOr(a, 2, 6.0), argOr(a, 3, 6.0), argOr(a, 4, 2.0), argOr(a, 5, 1),
            argOr(a, 6, false), argOr(a, 7, false));
      })
      .property("color", [](GlowFilter& f) { return int64_t(f.color); },
                [](GlowFilter& f, const Value& c) {
                  f.color = static_cast<uint32_t>(Conv<int64_t>::from(c) & 0xFFFFFF);
                })
      .field("alpha", &GlowFilter::alpha)
      .field("blurX", &GlowFilter::blurX)
      .field("blurY", &GlowFilter::blurY)
      .field("strength", &GlowFilter::strength)
      .field("quality", &GlowFilter::quality)
      .field("inner", &GlowFilter::inner)
      .field("knockout", &GlowFilter::knockout)
      .build();
  return info;
}

// Each box pass spreads the alpha one radius further, so blurX 6 at quality 2 reaches 3 * 2 = 6
// pixels sideways. An inner glow stays within the shape and needs no margin.
FilterReach GlowFilter::reach() const {
  if (inner) return {};
  int passes = FilterKernels::passesOf(quality);
  int rx = FilterKernels::radiusOf(blurX) * passes, ry = FilterKernels::radiusOf(blurY) * passes;
  return {rx, ry, rx, ry};
}

// dx, dy and hideObject keep their defaults, so the glow is not shifted.
void GlowFilter::apply(const PixelView& pixels) const {
  FilterKernels::Shadow s;
  s.color = color, s.alpha = alpha, s.strength = strength;
  s.rx = FilterKernels::radiusOf(blurX), s.ry = FilterKernels::radiusOf(blurY);
  s.passes = FilterKernels::passesOf(quality);
  s.inner = inner, s.knockout = knockout;
  FilterKernels::shadow(pixels, s);
}

}  // namespace brindle::display
