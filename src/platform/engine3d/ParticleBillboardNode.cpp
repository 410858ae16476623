/*
 * Gives the class system a description of the billboard node, with the axis both as a constructor
 * argument and as a named field.
 */
#include "platform/engine3d/ParticleBillboardNode.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& ParticleBillboardNode::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ParticleBillboardNode>("brindle.engine3d.ParticleBillboardNode")
      .base<ParticleNodeBase>()
      .constructor<display::Vector3DPtr>()
      .field("billboardAxis", &ParticleBillboardNode::billboardAxis)
      .build();
  return info;
}

}  // namespace brindle::engine3d
