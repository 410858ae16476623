#pragma once

#include "platform/engine3d/ObjectContainer3D.h"

namespace brindle::engine3d {

// Keeps `targetObject` turned towards `lookAtObject` (or towards `lookAtPosition` when there
// is no object) each time `update` runs.
class LookAtController : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  LookAtController(const ObjectContainer3DPtr& targetObject = nullptr,
                   const ObjectContainer3DPtr& lookAtObject = nullptr);
  virtual void update(bool interpolate = true);

  ObjectContainer3DPtr targetObject;
  ObjectContainer3DPtr lookAtObject;
  Vector3D lookAtPosition;
  Vector3D upAxis{0, 1, 0};
  bool autoUpdate = true;

 protected:
  // The point looked at, in the target's parent space.
  Vector3D lookAtPoint() const;
};

}  // namespace brindle::engine3d
