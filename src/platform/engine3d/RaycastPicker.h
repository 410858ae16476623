#pragma once

#include <vector>

#include "platform/engine3d/PickingCollisionVO.h"
#include "platform/engine3d/Scene3D.h"

namespace brindle::engine3d {

class View3D;

// Finds what a ray meets: entities whose `mouseEnabled` is set (and whose ancestors let
// their children be picked), tested first against their bounds, then triangle by triangle.
// With `findClosestCollision` the nearest hit is returned, otherwise the first entity whose
// bounds are nearest.
class RaycastPicker : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  explicit RaycastPicker(bool findClosestCollision = true) : findClosestCollision(findClosestCollision) {}
  virtual ~RaycastPicker() override = default;
  // The hit under view pixel (x, y), or null.
  virtual PickingCollisionVOPtr getViewCollision(double x, double y, View3D& view);
  // The hit along a scene-space ray, or null.
  PickingCollisionVOPtr getSceneCollision(const Vector3D& position, const Vector3D& direction,
                                          Scene3D& scene);
  bool findClosestCollision;
  // Objects never picked, whatever their flags.
  std::vector<ObjectContainer3DPtr> ignored;

  // One entity against a scene-space ray: fills `out` when it is hit.
  static bool testEntity(Entity& entity, const Vector3D& position, const Vector3D& direction,
                         bool triangles, PickingCollisionVO& out);
};

using RaycastPickerPtr = std::shared_ptr<RaycastPicker>;

}  // namespace brindle::engine3d
