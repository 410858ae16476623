/*
 * Makes a material from a 2D texture or, with a null texture, a plain colour; every texture, from
 * the constructor too, passes the check in setTexture().
 */
#include "platform/engine3d/TextureMaterial.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& TextureMaterial::staticClassInfo() {
  using T = TextureMaterial;
  static const ClassInfo info = ClassBuilder<T>("brindle.engine3d.TextureMaterial")
      .base<MaterialBase>()
      .constructor([](Args a) -> ObjectPtr {
        // These defaults repeat those of the C++ constructor in the header and have to change with
        // them.
        return std::make_shared<T>(arg<TextureBasePtr>(a, 0), argOr(a, 1, true), argOr(a, 2, false),
                                   argOr(a, 3, true));
      })
      .property("texture", [](T& m) { return m.texture(); }, &T::setTexture)
      .property("color", [](T& m) { return m.color(); }, &T::setColor)
      .field("alphaThreshold", &T::alphaThreshold)
      .build();
  return info;
}

TextureMaterial::TextureMaterial(const TextureBasePtr& texture, bool smooth_, bool repeat_, bool mipmap_) {
  setTexture(texture);
  smooth = smooth_, repeat = repeat_, mipmap = mipmap_;
}

void TextureMaterial::setTexture(const TextureBasePtr& t) {
  // Checked before the assignment, so a refused cube leaves the current texture in place. Null
  // passes and removes the texture.
  if (t && t->isCube()) throw Error("TextureMaterial: a 2D texture expected, got a cube texture");
  texture_ = t;
}

}  // namespace brindle::engine3d
