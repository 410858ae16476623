/*
 * Publishes the mode constants and checks mode numbers; the node base class runs its constructor
 * argument through `check`.
 */
#include "platform/engine3d/ParticlePropertiesMode.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

const ClassInfo& ParticlePropertiesMode::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ParticlePropertiesMode>("brindle.engine3d.ParticlePropertiesMode")
      .staticProperty("GLOBAL", [] { return GLOBAL; })
      .staticProperty("LOCAL_STATIC", [] { return LOCAL_STATIC; })
      .staticProperty("LOCAL_DYNAMIC", [] { return LOCAL_DYNAMIC; })
      .build();
  return info;
}

int ParticlePropertiesMode::check(int mode) {
  // The range test relies on the constants being consecutive; a mode added after LOCAL_DYNAMIC
  // needs the upper bound moved.
  if (mode < GLOBAL || mode > LOCAL_DYNAMIC) {
    throw Error("Unknown particle properties mode: " + std::to_string(mode));
  }
  return mode;
}

}  // namespace brindle::engine3d
