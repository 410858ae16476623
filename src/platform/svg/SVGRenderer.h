#pragma once

#include "platform/display/displaylist/DisplayObject.h"
#include "platform/svg/SVGData.h"

namespace brindle::svg {

// What a rendering of a document looks like on the display list: the document drawn at its
// laid-out size from (0, 0).
class SVGShape : public display::DisplayObject {
  BRINDLE_OBJECT
 public:
  explicit SVGShape(SVGDataPtr data) : data_(std::move(data)) {}
  void renderSelf(cairo_t* cr) const override;
  display::Bounds selfBounds() const override;

 private:
  SVGDataPtr data_;
};

// Renders a document into a display object.
class SVGRenderer : public Object {
  BRINDLE_OBJECT
 public:
  explicit SVGRenderer(SVGDataPtr data);

  // A new display object showing the whole document; `transform` (optional) places it.
  display::DisplayObjectPtr render(const display::MatrixPtr& transform = nullptr);
  // Draws the same display object again, after the document was laid out anew.
  void renderAgain();

  double width() const { return width_; }
  double height() const { return height_; }
  const SVGDataPtr& data() const { return data_; }

 private:
  SVGDataPtr data_;
  std::shared_ptr<SVGShape> shape_;
  double width_ = 0, height_ = 0;
};

using SVGRendererPtr = std::shared_ptr<SVGRenderer>;

}  // namespace brindle::svg
