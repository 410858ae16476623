#pragma once

#include "platform/display/geom/Vector3D.h"
#include "platform/engine3d/ParticleNodeBase.h"

namespace brindle::engine3d {

// Turns each particle to face the camera; with `billboardAxis`, only about that axis.
class ParticleBillboardNode : public ParticleNodeBase {
  BRINDLE_OBJECT
 public:
  explicit ParticleBillboardNode(const display::Vector3DPtr& billboardAxis = nullptr)
      : billboardAxis(billboardAxis) {}
  display::Vector3DPtr billboardAxis;
};

}  // namespace brindle::engine3d
