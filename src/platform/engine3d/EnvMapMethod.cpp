/*
 * Holds a cube map and its mixing strength, both checked on the way in. The constructor goes
 * through the same setters as later changes, so a constructed object has a map and an alpha from 0
 * to 1.
 */
#include "platform/engine3d/EnvMapMethod.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& EnvMapMethod::staticClassInfo() {
  using E = EnvMapMethod;
  static const ClassInfo info = ClassBuilder<E>("brindle.engine3d.EnvMapMethod")
      .base<display::EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<E>(arg<BitmapCubeTexturePtr>(a, 0), argOr(a, 1, 1.0));
      })
      .property("envMap", &E::envMap, &E::setEnvMap)
      .property("alpha", &E::alpha, &E::setAlpha)
      .build();
  return info;
}

EnvMapMethod::EnvMapMethod(const BitmapCubeTexturePtr& envMap, double alpha) {
  setEnvMap(envMap);
  setAlpha(alpha);
}

void EnvMapMethod::setEnvMap(const BitmapCubeTexturePtr& m) {
  if (!m) throw Error("EnvMapMethod: a cube texture expected, got null");
  envMap_ = m;
}

void EnvMapMethod::setAlpha(double a) {
  // Checked before clamping because clamp would let NaN through. Finite values outside the range
  // are accepted and limited: 1.7 becomes 1, -0.2 becomes 0.
  if (!std::isfinite(a)) throw Error("EnvMapMethod: alpha must be a finite number");
  alpha_ = std::clamp(a, 0.0, 1.0);
}

}  // namespace brindle::engine3d
