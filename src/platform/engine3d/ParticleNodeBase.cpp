/*
 * Describes the common base of the particle nodes to the class system; `mode` has only a getter,
 * matching the const member.
 */
#include "platform/engine3d/ParticleNodeBase.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& ParticleNodeBase::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ParticleNodeBase>("brindle.engine3d.ParticleNodeBase")
      .base<display::EventDispatcher>()
      .property("mode", [](ParticleNodeBase& n) { return n.mode; })
      .build();
  return info;
}

}  // namespace brindle::engine3d
