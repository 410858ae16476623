#pragma once

#include "platform/engine3d/TextureMaterial.h"

namespace brindle::engine3d {

// A textured material meant to carry effect methods (an environment map) on top of its
// lighting. It draws as a texture material with its methods.
class TextureMultiPassMaterial : public TextureMaterial {
  BRINDLE_OBJECT
 public:
  using TextureMaterial::TextureMaterial;
};

}  // namespace brindle::engine3d
