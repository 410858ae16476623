#pragma once

#include "core/Array.h"
#include "platform/engine3d/ParticleGeometry.h"

namespace brindle::engine3d {

// Builds particle geometries.
class ParticleGeometryHelper : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr uint32_t MAX_VERTEX = 65535;
  // One particle per geometry of `geometries` (an array), each placed by the transform at the
  // same position of `transforms` (an array of ParticleGeometryTransform, or null).
  static ParticleGeometryPtr generateGeometry(const ArrayPtr& geometries, const ArrayPtr& transforms);
};

}  // namespace brindle::engine3d
