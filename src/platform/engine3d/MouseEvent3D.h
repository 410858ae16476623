#pragma once

#include "platform/display/events/Event.h"
#include "platform/display/geom/Point.h"
#include "platform/display/geom/Vector3D.h"

namespace brindle::engine3d {

// A mouse event on a 3D object: where on it the pointer is (in its space and in the scene's),
// the surface's texture coordinates there, and the pointer's place in the view. It bubbles up
// through the object's parents.
class MouseEvent3D : public display::Event {
  BRINDLE_OBJECT
 public:
  static constexpr const char* MOUSE_OVER = "mouseOver3d";
  static constexpr const char* MOUSE_OUT = "mouseOut3d";
  static constexpr const char* MOUSE_UP = "mouseUp3d";
  static constexpr const char* MOUSE_DOWN = "mouseDown3d";
  static constexpr const char* MOUSE_MOVE = "mouseMove3d";
  static constexpr const char* CLICK = "click3d";
  static constexpr const char* DOUBLE_CLICK = "doubleClick3d";
  static constexpr const char* MOUSE_WHEEL = "mouseWheel3d";

  explicit MouseEvent3D(std::string type) : Event(std::move(type), true) {}
  std::shared_ptr<display::Event> clone() const override;

  Value object;
  Value view;
  Value material;
  display::Vector3D localPosition, localNormal, scenePosition, sceneNormal;
  display::PointPtr uv;
  int index = -1;
  int subGeometryIndex = -1;
  double screenX = 0, screenY = 0;
  int delta = 0;
  bool ctrlKey = false, altKey = false, shiftKey = false, buttonDown = false;
};

using MouseEvent3DPtr = std::shared_ptr<MouseEvent3D>;

}  // namespace brindle::engine3d
