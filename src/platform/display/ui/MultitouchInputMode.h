#pragma once

#include <string>

#include "core/Object.h"

namespace brindle::display {

// How touches reach scripts: not at all, as gestures, or as touch points (TouchEvent).
class MultitouchInputMode : public Object {
  BRINDLE_OBJECT
 public:
  static inline const std::string GESTURE = "gesture";
  static inline const std::string NONE = "none";
  static inline const std::string TOUCH_POINT = "touchPoint";
};

}  // namespace brindle::display
