#pragma once

#include "platform/display/geom/Matrix.h"
#include "platform/display/geom/Matrix3D.h"

namespace brindle::engine3d {

// How one particle's copy of its source geometry is placed: `vertexTransform` moves its
// vertices (and turns its normals), `UVTransform` maps its texture coordinates.
class ParticleGeometryTransform : public Object {
  BRINDLE_OBJECT
 public:
  display::Matrix3DPtr vertexTransform;
  display::MatrixPtr UVTransform;
};

using ParticleGeometryTransformPtr = std::shared_ptr<ParticleGeometryTransform>;

}  // namespace brindle::engine3d
