/*
 * Describes the placement of a particle's copy to the class system: built without arguments, then
 * filled in through its two fields, either of which may stay null.
 */
#include "platform/engine3d/ParticleGeometryTransform.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& ParticleGeometryTransform::staticClassInfo() {
  using T = ParticleGeometryTransform;
  static const ClassInfo info = ClassBuilder<T>("brindle.engine3d.ParticleGeometryTransform")
      .constructor<>()
      .field("vertexTransform", &T::vertexTransform)
      .field("UVTransform", &T::UVTransform)
      .build();
  return info;
}

}  // namespace brindle::engine3d
