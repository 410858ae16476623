#include "platform/display/drawing/Renderer.h"

#include <cmath>

#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/video/StageVideo.h"

namespace brindle::display {

namespace {

// A matrix that flattens the object to nothing (a scale of 0 at the end of a tween, say) or
// holds a non-number draws nothing; handed to Cairo it would stop the rest of the frame.
bool drawable(const Matrix& m) {
  double det = m.a * m.d - m.b * m.c;
  return det != 0 && std::isfinite(det) && std::isfinite(m.tx) && std::isfinite(m.ty);
}

void renderNode(const DisplayObject& object, cairo_t* cr, const Matrix& m, double alpha) {
  if (!object.visible() || alpha <= 0 || !drawable(m)) return;
  cairo_save(cr);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
  cairo_transform(cr, &cm);
  if (auto r = object.scrollRect()) {
    cairo_rectangle(cr, 0, 0, r->width, r->height);
    cairo_clip(cr);
    cairo_translate(cr, -r->x, -r->y);
  }
  // A translucent subtree is drawn whole, then laid on at its alpha, so that overlapping
  // children do not show through each other.
  bool group = alpha < 1.0;
  if (group) cairo_push_group(cr);
  object.renderSelf(cr);
  if (auto container = object.asContainer()) {
    for (const auto& child : container->children()) renderNode(*child, cr, child->matrix(), child->alpha());
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

}  // namespace

void Renderer::renderStage(const Stage& stage, cairo_t* cr) {
  int64_t c = stage.color;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_restore(cr);
  StageVideo::renderAll(stage, cr);  // video planes lie below the display list
  for (const auto& child : stage.children()) renderNode(*child, cr, child->matrix(), child->alpha());
}

void Renderer::renderObject(const DisplayObject& object, cairo_t* cr, const Matrix& transform,
                            double alpha) {
  renderNode(object, cr, transform, alpha * object.alpha());
}

}  // namespace brindle::display
