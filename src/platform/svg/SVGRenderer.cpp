/*
 * Puts an SVG document on the display list. SVGRenderer::render makes an SVGShape that shares the
 * SVGData, and the shape asks librsvg to paint it at whatever size the data has when a frame is
 * drawn. A new layout therefore shows in existing shapes without replacing them.
 */
#include "platform/svg/SVGRenderer.h"

#include <librsvg/rsvg.h>

#include "core/ClassBuilder.h"

namespace brindle::svg {

const ClassInfo& SVGShape::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SVGShape>("brindle.svg.SVGShape")
      .base<display::DisplayObject>()
      .build();
  return info;
}

void SVGShape::renderSelf(cairo_t* cr) const {
  // Covers a document that was never loaded and a box with a side of zero.
  if (!data_ || !data_->handle() || data_->drawWidth() <= 0 || data_->drawHeight() <= 0) return;
  RsvgRectangle viewport{0, 0, data_->drawWidth(), data_->drawHeight()};
  rsvg_handle_render_document(data_->handle(), cr, &viewport, nullptr);
}

display::Bounds SVGShape::selfBounds() const {
  if (!data_) return {};
  // The same rectangle as the viewport in renderSelf, so the bounds follow each new layout.
  return display::Bounds{0, 0, data_->drawWidth(), data_->drawHeight()};
}

const ClassInfo& SVGRenderer::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SVGRenderer>("brindle.svg.SVGRenderer")
      .constructor([](Args a) -> ObjectPtr {
        auto data = arg<SVGDataPtr>(a, 0);
        // render reads the document without a null check, so null is refused here.
        if (!data) throw Error("SVGRenderer needs a document");
        return std::make_shared<SVGRenderer>(data);
      })
      .method("render", [](SVGRenderer& r, Args a) { return r.render(arg<display::MatrixPtr>(a, 0)); })
      .method("renderAgain", &SVGRenderer::renderAgain)
      .property("width", &SVGRenderer::width)
      .property("height", &SVGRenderer::height)
      .build();
  return info;
}

SVGRenderer::SVGRenderer(SVGDataPtr data) : data_(std::move(data)) {}

display::DisplayObjectPtr SVGRenderer::render(const display::MatrixPtr& transform) {
  // Shapes from earlier calls stay usable, since each holds its own reference to the document.
  shape_ = std::make_shared<SVGShape>(data_);
  if (transform) shape_->setMatrix(*transform);
  width_ = data_->drawWidth();
  height_ = data_->drawHeight();
  display::invalidate();
  return shape_;
}

void SVGRenderer::renderAgain() {
  // The shape draws from the document's current layout; it only needs a new frame.
  display::invalidate();
}

}  // namespace brindle::svg
