#pragma once

#include "platform/display/events/Event.h"
#include "platform/engine3d/PickingCollisionVO.h"

namespace brindle::engine3d {

class View3D;
class MouseEvent3D;

// Turns the 2D mouse events of a view into MouseEvent3D on the scene object under the
// pointer (picked by the view's mouse picker): down, up, click, double click and wheel on the
// object hit, move while the pointer moves over one, and over and out when the object under
// the pointer changes. The events bubble up through the object's parents.
class Mouse3DManager : public Object {
  BRINDLE_OBJECT
 public:
  void handle(View3D& view, const display::Event& event);
  // What the pointer was last over, or null.
  const PickingCollisionVOPtr& collision() const { return current_; }
  // Sends `type` to the collision's entity and up through its parents.
  static void dispatch(View3D& view, const std::string& type, const PickingCollisionVO& hit,
                       const display::Event* source);

 private:
  PickingCollisionVOPtr current_;
};

}  // namespace brindle::engine3d
