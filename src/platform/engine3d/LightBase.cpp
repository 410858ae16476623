/*
 * Registers the light's members with the class system. The two colours go through accessors, whose
 * setters keep only the low 24 bits, while the strengths and the shadow flag are exposed as plain
 * fields.
 */
#include "platform/engine3d/LightBase.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& LightBase::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LightBase>("brindle.engine3d.LightBase")
      .base<Entity>()
      .property("color", &LightBase::color, &LightBase::setColor)
      .property("ambientColor", &LightBase::ambientColor, &LightBase::setAmbientColor)
      .field("ambient", &LightBase::ambient)
      .field("diffuse", &LightBase::diffuse)
      .field("specular", &LightBase::specular)
      .field("castsShadows", &LightBase::castsShadows)
      .build();
  return info;
}

}  // namespace brindle::engine3d
