#pragma once

#include "platform/display/events/Event.h"

namespace brindle::engine3d {

class View3D;

// Turns touch events on a view into MouseEvent3D of the touch types ("touchBegin3d",
// "touchMove3d", "touchEnd3d", "touchTap3d") on the scene object under the touch point.
class Touch3DManager : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr const char* TOUCH_BEGIN = "touchBegin3d";
  static constexpr const char* TOUCH_MOVE = "touchMove3d";
  static constexpr const char* TOUCH_END = "touchEnd3d";
  static constexpr const char* TOUCH_TAP = "touchTap3d";
  void handle(View3D& view, const display::Event& event);
};

}  // namespace brindle::engine3d
