/*
 * Delegates drawing, bounds, hit testing and draw state to one Graphics made with the shape.
 */
#pragma once

#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/drawing/Graphics.h"

namespace brindle::display {

// A display object that only draws.
class Shape : public DisplayObject {
  BRINDLE_OBJECT
 public:
  Shape();
  const GraphicsPtr& graphics() const { return graphics_; }
  void renderSelf(cairo_t* cr) const override { graphics_->render(cr); }
  Bounds selfBounds() const override { return graphics_->bounds(); }
  bool hitTestSelf(double x, double y) const override { return graphics_->hitTest(x, y); }
  // Replaces the default count of display changes, so a cached filtered drawing depends on this
  // shape's graphics and not on changes elsewhere.
  void appendDrawState(std::vector<uint64_t>& out) const override { graphics_->appendDrawState(out); }

 private:
  GraphicsPtr graphics_;
};

using ShapePtr = std::shared_ptr<Shape>;

}  // namespace brindle::display
