#pragma once

#include "core/Object.h"

namespace brindle::display {

// The qualities of the blurring filters: the number of box-blur passes.
class BitmapFilterQuality : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int LOW = 1;
  static constexpr int MEDIUM = 2;
  static constexpr int HIGH = 3;
};

}  // namespace brindle::display
