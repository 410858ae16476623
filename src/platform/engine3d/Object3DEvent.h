#pragma once

#include "platform/display/events/Event.h"

namespace brindle::engine3d {

// What changed on a 3D object: its position, rotation, scale, scene, scene transform or
// visibility. `object` is the object that changed.
class Object3DEvent : public display::Event {
  BRINDLE_OBJECT
 public:
  static constexpr const char* POSITION_CHANGED = "positionChanged";
  static constexpr const char* ROTATION_CHANGED = "rotationChanged";
  static constexpr const char* SCALE_CHANGED = "scaleChanged";
  static constexpr const char* SCENE_CHANGED = "sceneChanged";
  static constexpr const char* SCENETRANSFORM_CHANGED = "scenetransformChanged";
  // The name carries the spelling that scripts listen for.
  static constexpr const char* VISIBLITY_UPDATED = "visiblityUpdated";

  Object3DEvent(std::string type, Value object) : Event(std::move(type)), object(std::move(object)) {}
  Value object;
  std::shared_ptr<display::Event> clone() const override {
    return std::make_shared<Object3DEvent>(type, object);
  }
};

}  // namespace brindle::engine3d
