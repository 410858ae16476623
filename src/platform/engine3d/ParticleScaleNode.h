#pragma once

#include "platform/engine3d/ParticleNodeBase.h"

namespace brindle::engine3d {

// Scales each particle from `minScale` to `maxScale` over its life, or back and forth with a
// period of `cycleDuration` seconds (shifted by `cyclePhase` degrees) when `usesCycle`. Local
// modes read SCALE_VECTOR3D: (min, max, cycle duration, phase).
class ParticleScaleNode : public ParticleNodeBase {
  BRINDLE_OBJECT
 public:
  static constexpr const char* SCALE_VECTOR3D = "ScaleVector3D";
  ParticleScaleNode(int mode = ParticlePropertiesMode::GLOBAL, bool usesCycle = false,
                    bool usesPhase = false, double minScale = 1, double maxScale = 1,
                    double cycleDuration = 1, double cyclePhase = 0);
  bool usesCycle, usesPhase;
  double minScale, maxScale, cycleDuration, cyclePhase;
  void checkProperties(const ParticleProperties& p) const override;
  // The scale of a particle `t` seconds into a life of `life` seconds (0 for no end).
  double scaleAt(const ParticleProperties& p, double t, double life) const;
};

}  // namespace brindle::engine3d
