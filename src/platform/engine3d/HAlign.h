#pragma once

#include "core/Object.h"

namespace brindle::engine3d {

// Horizontal alignment of the lines of a 3D text field.
class HAlign : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr const char* LEFT = "left";
  static constexpr const char* CENTER = "center";
  static constexpr const char* RIGHT = "right";
};

}  // namespace brindle::engine3d
