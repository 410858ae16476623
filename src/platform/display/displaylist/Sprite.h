/*
 * Joins a child list with a Graphics of its own, to which it passes drawing, bounds, hit testing
 * and draw state.
 */
#pragma once

#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/drawing/Graphics.h"

namespace brindle::display {

// A container that draws with `graphics` below its children and takes input.
class Sprite : public DisplayObjectContainer {
  BRINDLE_OBJECT
 public:
  Sprite();
  const GraphicsPtr& graphics() const { return graphics_; }
  void renderSelf(cairo_t* cr) const override { graphics_->render(cr); }
  // Covers the sprite's own drawing only; the inherited contentBounds starts from this box and
  // adds the visible children.
  Bounds selfBounds() const override { return graphics_->bounds(); }
  bool hitTestSelf(double x, double y) const override { return graphics_->hitTest(x, y); }
  void appendDrawState(std::vector<uint64_t>& out) const override { graphics_->appendDrawState(out); }

  bool buttonMode = false;
  bool useHandCursor = true;

 private:
  GraphicsPtr graphics_;
};

using SpritePtr = std::shared_ptr<Sprite>;

}  // namespace brindle::display
