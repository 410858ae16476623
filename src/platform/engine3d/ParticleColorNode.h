#pragma once

#include "platform/display/geom/ColorTransform.h"
#include "platform/engine3d/ParticleNodeBase.h"

namespace brindle::engine3d {

// Colours each particle: from `startColor` to `endColor` (colour transforms: multipliers and
// offsets) over its life, or back and forth every `cycleDuration` seconds with `usesCycle`.
// Local modes read COLOR_START_COLORTRANSFORM and COLOR_END_COLORTRANSFORM.
class ParticleColorNode : public ParticleNodeBase {
  BRINDLE_OBJECT
 public:
  static constexpr const char* COLOR_START_COLORTRANSFORM = "ColorStartColorTransform";
  static constexpr const char* COLOR_END_COLORTRANSFORM = "ColorEndColorTransform";
  ParticleColorNode(int mode = ParticlePropertiesMode::GLOBAL, bool usesMultiplier = true,
                    bool usesOffset = true, bool usesCycle = false, bool usesPhase = false,
                    const display::ColorTransformPtr& startColor = nullptr,
                    const display::ColorTransformPtr& endColor = nullptr, double cycleDuration = 1,
                    double cyclePhase = 0);
  bool usesMultiplier, usesOffset, usesCycle, usesPhase;
  display::ColorTransform startColor, endColor;
  double cycleDuration, cyclePhase;
  void checkProperties(const ParticleProperties& p) const override;
  // Multipliers and offsets (offsets in 0..1 of full intensity), red, green, blue, alpha.
  void colorAt(const ParticleProperties& p, double t, double life, float mul[4], float off[4]) const;
};

}  // namespace brindle::engine3d
