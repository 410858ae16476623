/*
 * Registers the members that all textures share and drops their GPU copy on request.
 */
#include "platform/engine3d/TextureBase.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& TextureBase::staticClassInfo() {
  // Has no constructor entry, because width() and height() are pure virtual and only subclasses
  // can be created.
  static const ClassInfo info = ClassBuilder<TextureBase>("brindle.engine3d.TextureBase")
      .base<display::EventDispatcher>()
      .property("width", &TextureBase::width)
      .property("height", &TextureBase::height)
      .field("generateMipmaps", &TextureBase::generateMipmaps)
      .method("invalidateContent", &TextureBase::invalidateContent)
      .method("dispose", &TextureBase::dispose)
      .build();
  return info;
}

// Drops this texture's reference only; the GPU object goes when its last holder does.
void TextureBase::dispose() { gpu.reset(); }

}  // namespace brindle::engine3d
