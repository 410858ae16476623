#pragma once

#include "platform/engine3d/Geometry.h"

namespace brindle::engine3d {

// The copies of one or more geometries that a particle animation moves, one copy per
// particle, merged into parts of at most 65535 vertices. Each vertex knows its particle and
// its place relative to the particle's centre.
class ParticleGeometry : public Geometry {
  BRINDLE_OBJECT
 public:
  int numParticles = 0;
  struct Particle {
    size_t sub = 0;            // the part that holds it
    uint32_t first = 0;        // its first vertex in that part
    uint32_t count = 0;        // its number of vertices
    float center[3] = {0, 0, 0};
  };
  std::vector<Particle> particles;
  // Positions relative to each particle's centre, per part, as built.
  std::vector<std::vector<float>> offsets;
};

using ParticleGeometryPtr = std::shared_ptr<ParticleGeometry>;

}  // namespace brindle::engine3d
