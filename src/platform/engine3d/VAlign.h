#pragma once

#include "core/Object.h"

namespace brindle::engine3d {

// Vertical alignment of the block of lines of a 3D text field.
class VAlign : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr const char* TOP = "top";
  static constexpr const char* CENTER = "center";
  static constexpr const char* BOTTOM = "bottom";
};

}  // namespace brindle::engine3d
