#pragma once

#include "platform/display/geom/Point.h"
#include "platform/engine3d/Entity.h"

namespace brindle::engine3d {

// Where a ray met an entity: the point and the surface normal in the entity's own space,
// the texture coordinates there, the triangle's number, and the ray itself in that space.
class PickingCollisionVO : public Object {
  BRINDLE_OBJECT
 public:
  explicit PickingCollisionVO(const EntityPtr& entity = nullptr) : entity(entity) {}
  EntityPtr entity;
  Vector3D localPosition;
  Vector3D localNormal;
  display::PointPtr uv;
  int index = -1;             // the triangle's first index in its part, as Away-style indices count
  int subGeometryIndex = -1;
  Vector3D localRayPosition;
  Vector3D localRayDirection;
  double rayEntryDistance = 0;  // along the scene-space ray
  bool rayOriginIsInsideBounds = false;
  // The point and normal in scene space.
  Vector3D scenePosition() const;
  Vector3D sceneNormal() const;
};

using PickingCollisionVOPtr = std::shared_ptr<PickingCollisionVO>;

}  // namespace brindle::engine3d
