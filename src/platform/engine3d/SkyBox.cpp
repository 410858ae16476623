/*
 * Ties a sky box to its cube texture. The constructor and the `cubeMap` property both go through
 * setCubeMap(), so a constructed sky box has a texture.
 */
#include "platform/engine3d/SkyBox.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

const ClassInfo& SkyBox::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SkyBox>("brindle.engine3d.SkyBox")
      .base<Entity>()
      .constructor<BitmapCubeTexturePtr>()
      .property("cubeMap", [](SkyBox& s) { return s.cubeMap(); }, &SkyBox::setCubeMap)
      .build();
  return info;
}

SkyBox::SkyBox(const BitmapCubeTexturePtr& cubeMap) { setCubeMap(cubeMap); }

void SkyBox::setCubeMap(const BitmapCubeTexturePtr& m) {
  // Checked before the assignment, so a refused null leaves the former texture in place.
  if (!m) throw Error("SkyBox: a cube texture expected, got null");
  cubeMap_ = m;
}

}  // namespace brindle::engine3d
