#pragma once

#include "platform/display/geom/Vector3D.h"
#include "platform/engine3d/ParticleNodeBase.h"

namespace brindle::engine3d {

// Moves each particle at a constant velocity (units per second): the node's own, or each
// particle's VELOCITY_VECTOR3D property.
class ParticleVelocityNode : public ParticleNodeBase {
  BRINDLE_OBJECT
 public:
  static constexpr const char* VELOCITY_VECTOR3D = "VelocityVector3D";
  explicit ParticleVelocityNode(int mode = ParticlePropertiesMode::GLOBAL,
                                const display::Vector3DPtr& velocity = nullptr);
  display::Vector3D velocity;
  void checkProperties(const ParticleProperties& p) const override;
  // The velocity of one particle.
  display::Vector3D velocityOf(const ParticleProperties& p) const;
};

}  // namespace brindle::engine3d
