/*
 * Reuses the ray picker for view picks but forces the triangle test.
 */
#include "platform/engine3d/ShaderPicker.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& ShaderPicker::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ShaderPicker>("brindle.engine3d.ShaderPicker")
      .base<RaycastPicker>()
      .constructor<>()
      .build();
  return info;
}

PickingCollisionVOPtr ShaderPicker::getViewCollision(double x, double y, View3D& view) {
  // Set on each call, so a false written to the field earlier has no effect here; it stays true
  // afterwards, also for getSceneCollision().
  findClosestCollision = true;
  return RaycastPicker::getViewCollision(x, y, view);
}

}  // namespace brindle::engine3d
