/*
 * Registers AnimatorEvent with the runtime: its Event base, a constructor from type and animator,
 * the animator field and the three event names. The description is built on the first call and
 * reused afterwards.
 */
#include "platform/engine3d/AnimatorEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& AnimatorEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<AnimatorEvent>("brindle.engine3d.AnimatorEvent")
      .base<display::Event>()
      .constructor<std::string, Value>()
      .field("animator", &AnimatorEvent::animator)
      .staticProperty("START", [] { return std::string(START); })
      .staticProperty("STOP", [] { return std::string(STOP); })
      .staticProperty("CYCLE_COMPLETE", [] { return std::string(CYCLE_COMPLETE); })
      .build();
  return info;
}

}  // namespace brindle::engine3d
