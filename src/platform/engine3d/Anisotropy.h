#pragma once

#include "core/Object.h"

namespace brindle::engine3d {

// The anisotropic filtering levels a material may ask for.
class Anisotropy : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr const char* NONE = "none";
  static constexpr const char* ANISOTROPIC2X = "anisotropic2x";
  static constexpr const char* ANISOTROPIC4X = "anisotropic4x";
  static constexpr const char* ANISOTROPIC8X = "anisotropic8x";
  static constexpr const char* ANISOTROPIC16X = "anisotropic16x";
  // The level as a number of samples: 1 for none; an error for an unknown name.
  static int samples(const std::string& name);
};

}  // namespace brindle::engine3d
