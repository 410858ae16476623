#pragma once

#include "core/Object.h"

namespace brindle::display {

// The framework's system services.
class System : public Object {
  BRINDLE_OBJECT
 public:
  // Returns freed memory to the operating system.
  static void gc();
  static int64_t totalMemory();
};

}  // namespace brindle::display
