#pragma once

#include "platform/display/events/EventDispatcher.h"
#include "platform/engine3d/BitmapCubeTexture.h"

namespace brindle::engine3d {

// Reflects the surroundings, given as a cube map, off a material's surface: the reflected
// colour is mixed in by `alpha`.
class EnvMapMethod : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  explicit EnvMapMethod(const BitmapCubeTexturePtr& envMap, double alpha = 1);
  BitmapCubeTexturePtr envMap() const { return envMap_; }
  void setEnvMap(const BitmapCubeTexturePtr& m);
  double alpha() const { return alpha_; }
  void setAlpha(double a);

 private:
  BitmapCubeTexturePtr envMap_;
  double alpha_ = 1;
};

using EnvMapMethodPtr = std::shared_ptr<EnvMapMethod>;

}  // namespace brindle::engine3d
