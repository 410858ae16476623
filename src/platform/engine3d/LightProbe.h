#pragma once

#include "platform/engine3d/BitmapCubeTexture.h"
#include "platform/engine3d/LightBase.h"

namespace brindle::engine3d {

// Light gathered from the surroundings, given as cube maps: the diffuse map's light reaches
// every surface as ambient light of its average colour, scaled by `diffuse`.
class LightProbe : public LightBase {
  BRINDLE_OBJECT
 public:
  explicit LightProbe(const BitmapCubeTexturePtr& diffuseMap, const BitmapCubeTexturePtr& specularMap = nullptr);
  BitmapCubeTexturePtr diffuseMap;
  BitmapCubeTexturePtr specularMap;
};

}  // namespace brindle::engine3d
