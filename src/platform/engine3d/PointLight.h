#pragma once

#include "platform/engine3d/LightBase.h"

namespace brindle::engine3d {

// A light at a point, shining every way. Full strength up to `radius`, fading linearly to
// nothing at `fallOff`.
class PointLight : public LightBase {
  BRINDLE_OBJECT
 public:
  double radius = 90000;
  double fallOff = 100000;
};

}  // namespace brindle::engine3d
