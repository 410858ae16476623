#pragma once

#include <array>
#include <string>

#include "platform/display/drawing/BitmapData.h"
#include "platform/engine3d/BitmapTexture.h"

namespace brindle::engine3d {

// A font drawn once into a texture for 3D text: the printable ASCII characters of a system
// font (by family name, at `size` pixels), white on transparent, with each glyph's place in the
// texture and its metrics. Characters outside that set draw as "?".
class BitmapFont : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  explicit BitmapFont(const std::string& fontName = "DejaVu Sans", double size = 32, bool bold = false);
  struct Glyph {
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;   // texture rectangle
    double width = 0, height = 0;            // of the glyph's box, in pixels
    double xOffset = 0, yOffset = 0;         // from the pen to the box's top left
    double advance = 0;
  };
  const Glyph& glyph(uint32_t code) const;
  const BitmapTexturePtr& texture() const { return texture_; }
  double size() const { return size_; }
  double lineHeight() const { return lineHeight_; }
  double ascent() const { return ascent_; }
  const std::string fontName;
  const bool bold;

 private:
  double size_;
  double lineHeight_ = 0, ascent_ = 0;
  std::array<Glyph, 95> glyphs_;
  BitmapTexturePtr texture_;
};

using BitmapFontPtr = std::shared_ptr<BitmapFont>;

}  // namespace brindle::engine3d
