#pragma once

#include "platform/engine3d/BitmapCubeTexture.h"
#include "platform/engine3d/Entity.h"

namespace brindle::engine3d {

// The surroundings, at infinite distance: a cube texture drawn behind everything else,
// turning with the camera but never coming closer.
class SkyBox : public Entity {
  BRINDLE_OBJECT
 public:
  SkyBox* asSkyBox() override { return this; }
  explicit SkyBox(const BitmapCubeTexturePtr& cubeMap);
  const BitmapCubeTexturePtr& cubeMap() const { return cubeMap_; }
  void setCubeMap(const BitmapCubeTexturePtr& m);

 private:
  BitmapCubeTexturePtr cubeMap_;
};

using SkyBoxPtr = std::shared_ptr<SkyBox>;

}  // namespace brindle::engine3d
