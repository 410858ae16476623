#pragma once

#include "core/Object.h"

namespace brindle::engine3d {

// Where a particle node takes its values from: the node itself for every particle (GLOBAL),
// or each particle's properties as `initParticleFunc` set them (LOCAL_STATIC, and
// LOCAL_DYNAMIC, which is read the same way).
class ParticlePropertiesMode : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int GLOBAL = 0;
  static constexpr int LOCAL_STATIC = 1;
  static constexpr int LOCAL_DYNAMIC = 2;
  // Raises an error for a mode that is none of these.
  static int check(int mode);
};

}  // namespace brindle::engine3d
