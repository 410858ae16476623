/*
 * Registers a class that adds no state or behaviour of its own to TextureMaterial, whose
 * constructors it inherits.
 */
#include "platform/engine3d/TextureMultiPassMaterial.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& TextureMultiPassMaterial::staticClassInfo() {
  using T = TextureMultiPassMaterial;
  static const ClassInfo info = ClassBuilder<T>("brindle.engine3d.TextureMultiPassMaterial")
      .base<TextureMaterial>()
      .constructor([](Args a) -> ObjectPtr {
        // The same defaults as TextureMaterial's (smooth, no repeat, mipmaps), written out again
        // here, so both places change together.
        return std::make_shared<T>(arg<TextureBasePtr>(a, 0), argOr(a, 1, true), argOr(a, 2, false),
                                   argOr(a, 3, true));
      })
      .build();
  return info;
}

}  // namespace brindle::engine3d
