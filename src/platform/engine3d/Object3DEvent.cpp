/*
 * Registers an event that carries a type name and the object it concerns, together with the type
 * names for changes of position, rotation, scale, scene, scene transform and visibility.
 */
#include "platform/engine3d/Object3DEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& Object3DEvent::staticClassInfo() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const ClassInfo info = ClassBuilder<Object3DEvent>("brindle.engine3d.Object3DEvent")
      .base<display::Event>()
      .constructor<std::string, Value>()
      .field("object", &Object3DEvent::object)
      .staticProperty("POSITION_CHANGED", [] { return std::string(POSITION_CHANGED); })
      .staticProperty("ROTATION_CHANGED", [] { return std::string(ROTATION_CHANGED); })
      .staticProperty("SCALE_CHANGED", [] { return std::string(SCALE_CHANGED); })
      .staticProperty("SCENE_CHANGED", [] { return std::string(SCENE_CHANGED); })
      .staticProperty("SCENETRANSFORM_CHANGED", [] { return std::string(SCENETRANSFORM_CHANGED); })
      .staticProperty("VISIBLITY_UPDATED", [] { return std::string(VISIBLITY_UPDATED); })
      .build();
  return info;
}

}  // namespace brindle::engine3d
