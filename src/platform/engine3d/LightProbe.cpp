/*
 * Registers the probe and its two cube maps with the class system, and checks the maps when a
 * probe is constructed.
 */
#include "platform/engine3d/LightProbe.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

const ClassInfo& LightProbe::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LightProbe>("brindle.engine3d.LightProbe")
      .base<LightBase>()
      .constructor<BitmapCubeTexturePtr, BitmapCubeTexturePtr>()
      .field("diffuseMap", &LightProbe::diffuseMap)
      .field("specularMap", &LightProbe::specularMap)
      .build();
  return info;
}

LightProbe::LightProbe(const BitmapCubeTexturePtr& diffuse, const BitmapCubeTexturePtr& specular)
    : diffuseMap(diffuse), specularMap(specular) {
  // Only the diffuse map is required; the specular map may be null, which is its default.
  if (!diffuseMap) throw Error("LightProbe: a diffuse cube map expected, got null");
}

}  // namespace brindle::engine3d
