/*
 * Describes the point light in its ClassInfo on top of LightBase, with a constructor without
 * arguments and both distances as fields.
 */
#include "platform/engine3d/PointLight.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& PointLight::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<PointLight>("brindle.engine3d.PointLight")
      .base<LightBase>()
      .constructor<>()
      .field("radius", &PointLight::radius)
      .field("fallOff", &PointLight::fallOff)
      .build();
  return info;
}

}  // namespace brindle::engine3d
