#pragma once

#include "platform/engine3d/RaycastPicker.h"

namespace brindle::engine3d {

// A picker that always finds the exact triangle under the pointer (and its texture
// coordinates), as a picker reading the drawn surface would: the nearest front-facing
// triangle of a mouse-enabled entity along the ray through the pixel.
class ShaderPicker : public RaycastPicker {
  BRINDLE_OBJECT
 public:
  ShaderPicker() : RaycastPicker(true) {}
  PickingCollisionVOPtr getViewCollision(double x, double y, View3D& view) override;
};

}  // namespace brindle::engine3d
