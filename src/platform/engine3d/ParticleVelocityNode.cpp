/*
 * Supplies the velocity of a particle from the node or from the particle's own properties,
 * depending on the mode. `checkProperties` raises an error for a missing or mistyped vector, while
 * `velocityOf` only reads.
 */
#include "platform/engine3d/ParticleVelocityNode.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& ParticleVelocityNode::staticClassInfo() {
  using N = ParticleVelocityNode;
  static const ClassInfo info = ClassBuilder<N>("brindle.engine3d.ParticleVelocityNode")
      .base<ParticleNodeBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<N>(argOr(a, 0, 0), arg<display::Vector3DPtr>(a, 1));
      })
      .property("velocity", [](N& n) { return std::make_shared<display::Vector3D>(n.velocity); },
                [](N& n, const Value& v) {
                  auto p = Conv<display::Vector3DPtr>::from(v);
                  n.velocity = p ? *p : display::Vector3D();
                })
      .staticProperty("VELOCITY_VECTOR3D", [] { return std::string(VELOCITY_VECTOR3D); })
      .build();
  return info;
}

ParticleVelocityNode::ParticleVelocityNode(int mode, const display::Vector3DPtr& v) : ParticleNodeBase(mode) {
  // The vector is copied, so later changes to the caller's object don't reach the node.
  if (v) velocity = *v;
}

void ParticleVelocityNode::checkProperties(const ParticleProperties& p) const {
  if (mode == ParticlePropertiesMode::GLOBAL) return;
  if (!p.value(VELOCITY_VECTOR3D).as<display::Vector3D>()) {
    throw Error("particle " + std::to_string(p.index) + ": " + VELOCITY_VECTOR3D + " must be a Vector3D");
  }
}

display::Vector3D ParticleVelocityNode::velocityOf(const ParticleProperties& p) const {
  if (mode == ParticlePropertiesMode::GLOBAL) return velocity;
  auto v = p.value(VELOCITY_VECTOR3D).as<display::Vector3D>();
  // Without a usable vector the particle gets a default-constructed one instead of the node's
  // velocity.
  return v ? *v : display::Vector3D();
}

}  // namespace brindle::engine3d
