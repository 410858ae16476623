/*
 * Describes the particle geometry to the class system; the particle count is given a getter only,
 * so it is read-only there.
 */
#include "platform/engine3d/ParticleGeometry.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& ParticleGeometry::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ParticleGeometry>("brindle.engine3d.ParticleGeometry")
      .base<Geometry>()
      .property("numParticles", [](ParticleGeometry& g) { return g.numParticles; })
      .build();
  return info;
}

}  // namespace brindle::engine3d
