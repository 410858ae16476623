#pragma once

#include "platform/engine3d/LightBase.h"

namespace brindle::engine3d {

// Parallel light, as from the sun, along `direction` (in its parent's space; the object's
// own z axis). Its position does not matter.
class DirectionalLight : public LightBase {
  BRINDLE_OBJECT
 public:
  DirectionalLight(double xDir = 0, double yDir = -1, double zDir = 1);
  Vector3D direction() const { return forwardVector(); }
  void setDirection(const Vector3D& d);
  // The direction in scene space.
  Vector3D sceneDirection() const;
};

}  // namespace brindle::engine3d
