#pragma once

#include "platform/engine3d/BitmapFont.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/TextureMaterial.h"

namespace brindle::engine3d {

// Text as a flat mesh in the xy plane, facing -z (a default camera), drawn from a bitmap
// font: one textured quad per character, lines broken at "\n" and, with a `width` above 0,
// between words. The block is placed in its `width` x `height` box by `hAlign` and `vAlign`,
// with the box's top left corner at the origin. `size` is the text's height in units.
class TextField3D : public Mesh {
  BRINDLE_OBJECT
 public:
  TextField3D(double width = 0, double height = 0, const std::string& text = "",
              const BitmapFontPtr& font = nullptr, double size = 0, int64_t color = 0xFFFFFF,
              const std::string& hAlign = "left", const std::string& vAlign = "top");

  const std::string& text() const { return text_; }
  void setText(const std::string& t);
  const BitmapFontPtr& font() const { return font_; }
  void setFont(const BitmapFontPtr& f);
  double size() const { return size_; }
  void setSize(double s);
  uint32_t textColor() const;
  void setTextColor(int64_t c);
  const std::string& hAlign() const { return hAlign_; }
  void setHAlign(const std::string& a);
  const std::string& vAlign() const { return vAlign_; }
  void setVAlign(const std::string& a);
  double width() const { return width_; }
  void setWidth(double w);
  double height() const { return height_; }
  void setHeight(double h);
  double letterSpacing() const { return letterSpacing_; }
  void setLetterSpacing(double s);
  double textWidth() const { return textWidth_; }
  double textHeight() const { return textHeight_; }

 private:
  void rebuild();
  std::string text_;
  BitmapFontPtr font_;
  std::shared_ptr<TextureMaterial> material_;
  double size_, width_, height_, letterSpacing_ = 0;
  std::string hAlign_, vAlign_;
  double textWidth_ = 0, textHeight_ = 0;
};

}  // namespace brindle::engine3d
