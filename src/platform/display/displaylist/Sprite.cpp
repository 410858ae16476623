/*
 * Registers Sprite by name on top of the container's members, adding a constructor, read-only
 * `graphics` and two writable cursor fields, and creates each sprite's own Graphics.
 */
#include "platform/display/displaylist/Sprite.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Sprite::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Sprite>("brindle.display.Sprite")
      .base<DisplayObjectContainer>()
      .constructor<>()
      .property("graphics", [](Sprite& s) { return s.graphics(); })
      .field("buttonMode", &Sprite::buttonMode)
      .field("useHandCursor", &Sprite::useHandCursor)
      .build();
  return info;
}

Sprite::Sprite() : graphics_(std::make_shared<Graphics>()) {}

}  // namespace brindle::display
