#pragma once

#include "platform/display/display3D/Display3DTypes.h"

namespace brindle::display3D {

// How a sampler reads its texture: wrapping, filtering and mip filtering (and AGAL's level
// of detail bias).
struct SamplerState {
  WrapMode wrap = WrapMode::Clamp;
  TextureFilter filter = TextureFilter::Linear;
  MipFilter mip = MipFilter::None;
  float lodBias = 0;
  bool operator==(const SamplerState&) const = default;
};

}  // namespace brindle::display3D
