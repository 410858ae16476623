#pragma once

#include "platform/engine3d/MaterialBase.h"

namespace brindle::engine3d {

// A texture over the surface, by its texture coordinates. Without a texture it draws the
// colour of `color` (white by default).
class TextureMaterial : public MaterialBase {
  BRINDLE_OBJECT
 public:
  explicit TextureMaterial(const TextureBasePtr& texture = nullptr, bool smooth = true,
                           bool repeat = false, bool mipmap = true);
  TextureBasePtr texture() const override { return texture_; }
  // A cube texture is refused: it has no texture coordinates to follow.
  void setTexture(const TextureBasePtr& t);
  uint32_t color() const override { return color_; }
  void setColor(int64_t c) { color_ = static_cast<uint32_t>(c) & 0xFFFFFF; }
  // Pixels whose alpha is below it are not drawn at all.
  double alphaThreshold = 0;

 private:
  TextureBasePtr texture_;
  uint32_t color_ = 0xFFFFFF;
};

}  // namespace brindle::engine3d
