#include "platform/display/drawing/Renderer.h"

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/drawing/FilterCache.h"
#include "platform/display/filters/BitmapFilter.h"
#include "platform/display/filters/FilterKernels.h"
#include "platform/display/video/StageVideo.h"

namespace brindle::display {

namespace {

// The largest offscreen drawing a filter or a colour transform makes; a bigger one is drawn
// without them rather than not at all.
constexpr int64_t kMaxLayerPixels = int64_t(8192) * 4096;

// What the ancestors of an object hand down while it draws. Kept small: the display list may
// be thousands of levels deep, and each level's drawing takes a frame of the stack.
struct Scope {
  const ColorTransform* color = nullptr;  // their colour transforms, concatenated; null: none
  bool layered = false;  // inside a group of its own, where "erase" and "alpha" have a backdrop
};

const ColorTransform& identityColor() {
  static const ColorTransform identity;
  return identity;
}

// A matrix that flattens the object to nothing (a scale of 0 at the end of a tween, say) or
// holds a non-number draws nothing; handed to Cairo it would stop the rest of the frame.
bool drawable(const Matrix& m) {
  double det = m.a * m.d - m.b * m.c;
  return det != 0 && std::isfinite(det) && std::isfinite(m.tx) && std::isfinite(m.ty);
}

// The Cairo operator of a blend mode. Modes Cairo has no operator for ("subtract", "invert",
// "shader") draw as "normal"; "layer" is "normal" in a group of its own.
cairo_operator_t operatorOf(const std::string& mode) {
  static const std::pair<const char*, cairo_operator_t> table[] = {
      {"add", CAIRO_OPERATOR_ADD},         {"multiply", CAIRO_OPERATOR_MULTIPLY},
      {"screen", CAIRO_OPERATOR_SCREEN},   {"lighten", CAIRO_OPERATOR_LIGHTEN},
      {"darken", CAIRO_OPERATOR_DARKEN},   {"difference", CAIRO_OPERATOR_DIFFERENCE},
      {"overlay", CAIRO_OPERATOR_OVERLAY}, {"hardlight", CAIRO_OPERATOR_HARD_LIGHT},
      {"erase", CAIRO_OPERATOR_DEST_OUT},  {"alpha", CAIRO_OPERATOR_DEST_IN},
  };
  if (mode == "normal") return CAIRO_OPERATOR_OVER;
  for (const auto& [name, op] : table) {
    if (mode == name) return op;
  }
  return CAIRO_OPERATOR_OVER;
}

// The device pixels that `b` (in the current user space) covers, grown by `margin` and cut to
// the clip; false when nothing is left.
bool deviceBox(cairo_t* cr, const Bounds& b, int margin, int& x, int& y, int& w, int& h) {
  if (b.empty()) return false;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  Bounds d;
  for (double px : {b.minX, b.maxX}) {
    for (double py : {b.minY, b.maxY}) {
      double dx = px, dy = py;
      cairo_matrix_transform_point(&ctm, &dx, &dy);
      d.add(dx, dy);
    }
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  cairo_restore(cr);
  double x0 = std::max(std::floor(d.minX) - margin, std::floor(cx0));
  double y0 = std::max(std::floor(d.minY) - margin, std::floor(cy0));
  double x1 = std::min(std::ceil(d.maxX) + margin, std::ceil(cx1));
  double y1 = std::min(std::ceil(d.maxY) + margin, std::ceil(cy1));
  if (!(x1 > x0 && y1 > y0) || (x1 - x0) * (y1 - y0) > double(kMaxLayerPixels)) return false;
  x = static_cast<int>(x0), y = static_cast<int>(y0);
  w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
  return true;
}

PixelView viewOf(cairo_surface_t* s) {
  return {reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s)),
          cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
          cairo_image_surface_get_stride(s) / 4};
}

void transformColors(cairo_surface_t* s, const ColorTransform& c) {
  const double mul[4] = {c.redMultiplier, c.greenMultiplier, c.blueMultiplier, c.alphaMultiplier};
  const double add[4] = {c.redOffset, c.greenOffset, c.blueOffset, c.alphaOffset};
  cairo_surface_flush(s);
  FilterKernels::colorTransform(viewOf(s), mul, add);
  cairo_surface_mark_dirty(s);
}

// Draws `draw` into an offscreen surface of the device pixels `box` covers, then hands it to
// `finish` (which may change its pixels) and lays it on `cr` with `op` at `alpha`.
void throughLayer(cairo_t* cr, int x, int y, int w, int h, const std::function<void(cairo_t*)>& draw,
                  const std::function<void(cairo_surface_t*)>& finish) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  ctm.x0 -= x, ctm.y0 -= y;
  cairo_t* t = cairo_create(s);
  cairo_set_matrix(t, &ctm);
  draw(t);
  cairo_destroy(t);
  finish(s);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, s, x, y);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

void renderNode(const DisplayObject& object, cairo_t* cr, const Matrix& m, double alpha,
                const Scope& scope);

// What the object draws itself, in its colours.
[[gnu::noinline]] void renderSelf(const DisplayObject& object, cairo_t* cr, const Scope& scope) {
  if (!scope.color) {
    object.renderSelf(cr);
    return;
  }
  int x, y, w, h;
  if (!deviceBox(cr, object.selfBounds(), 2, x, y, w, h)) return;
  throughLayer(cr, x, y, w, h, [&](cairo_t* t) { object.renderSelf(t); },
               [&](cairo_surface_t* s) { transformColors(s, *scope.color); });
}

void renderContent(const DisplayObject& object, cairo_t* cr, const Scope& scope) {
  renderSelf(object, cr, scope);
  if (auto container = object.asContainer()) {
    for (const auto& child : container->children()) {
      renderNode(*child, cr, child->matrix(), child->alpha(), scope);
    }
  }
}

void push(std::vector<uint64_t>& out, double v) { out.push_back(std::bit_cast<uint64_t>(v)); }

void pushColor(std::vector<uint64_t>& out, const ColorTransform& c) {
  for (double v : {c.redMultiplier, c.greenMultiplier, c.blueMultiplier, c.alphaMultiplier,
                   c.redOffset, c.greenOffset, c.blueOffset, c.alphaOffset})
    push(out, v);
}

// Everything below `object` that decides how its subtree draws, its own place and alpha left
// out (they apply to the finished drawing).
void appendSubtreeState(const DisplayObject& object, std::vector<uint64_t>& out) {
  object.appendDrawState(out);
  auto container = object.asContainer();
  if (!container) return;
  out.push_back(container->children().size());
  for (const auto& child : container->children()) {
    const DisplayObject& c = *child;
    const Matrix& m = c.matrix();
    out.push_back(reinterpret_cast<uintptr_t>(&c));
    out.push_back(c.visible());
    for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty, c.alpha()}) push(out, v);
    pushColor(out, c.colorTransform());
    out.push_back(std::hash<std::string>{}(c.blendMode()));
    out.push_back(c.filtersVersion());
    if (auto r = c.scrollRect()) {
      for (double v : {r->x, r->y, r->width, r->height}) push(out, v);
    } else {
      out.push_back(0);
    }
    appendSubtreeState(c, out);
  }
}

// A filtered object: its drawing in device pixels (whole pixels, so that it moves without
// being drawn again), grown by the filters' reach and filtered, kept in the object's cache
// until what it was drawn from changes.
[[gnu::noinline]] void renderFiltered(const DisplayObject& object, cairo_t* cr, double alpha,
                                      cairo_operator_t op, const Scope& scope) {
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  thread_local std::vector<uint64_t> state;
  state.clear();
  for (double v : {ctm.xx, ctm.yx, ctm.xy, ctm.yy}) push(state, v);
  pushColor(state, scope.color ? *scope.color : identityColor());
  appendSubtreeState(object, state);
  FilterCache& cache = object.ensureFilterCache();
  if (cache.state != state) {
    cache.clear();
    cache.state = state;
    cairo_matrix_t linear = ctm;
    linear.x0 = linear.y0 = 0;
    Bounds content = object.contentBounds();
    Bounds box;
    if (!content.empty()) {
      for (double px : {content.minX, content.maxX}) {
        for (double py : {content.minY, content.maxY}) {
          double dx = px, dy = py;
          cairo_matrix_transform_point(&linear, &dx, &dy);
          box.add(dx, dy);
        }
      }
    }
    if (box.empty()) return;
    FilterReach reach = totalReach(object.filters());
    double bx = std::floor(box.minX) - 1, by = std::floor(box.minY) - 1;
    double w = std::ceil(box.maxX) + 1 - bx + reach.left + reach.right;
    double h = std::ceil(box.maxY) + 1 - by + reach.top + reach.bottom;
    if (!(w * h <= double(kMaxLayerPixels)) || w > 32767 || h > 32767) {
      // Too big to filter: drawn as it is.
      cache.state.clear();
      renderContent(object, cr, scope);
      return;
    }
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      cache.state.clear();
      return;
    }
    linear.x0 = reach.left - bx, linear.y0 = reach.top - by;
    cairo_t* t = cairo_create(s);
    cairo_set_matrix(t, &linear);
    Scope inner = scope;
    inner.layered = true;
    renderContent(object, t, inner);
    cairo_destroy(t);
    cairo_surface_flush(s);
    PixelView view = viewOf(s);
    for (const auto& filter : object.filters()) filter->apply(view);
    cairo_surface_mark_dirty(s);
    cache.surface = s;
    cache.originX = static_cast<int>(bx) - reach.left;
    cache.originY = static_cast<int>(by) - reach.top;
    ++cache.builds;
  }
  if (!cache.surface) return;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, cache.surface, std::round(ctm.x0) + cache.originX,
                           std::round(ctm.y0) + cache.originY);
  cairo_set_operator(cr, op);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// Clips `cr` to the device pixels of what `object` draws itself (with room for
// anti-aliasing), so that a group for it is no bigger than that; false when nothing is left.
[[gnu::noinline]] bool clipToSelf(const DisplayObject& object, cairo_t* cr) {
  int x, y, w, h;
  Bounds self = object.selfBounds();
  if (self.empty()) return true;
  if (!deviceBox(cr, self, 2, x, y, w, h)) return false;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_restore(cr);
  cairo_clip(cr);
  return true;
}

// The colour transform of an object under its ancestors': null when there is none.
[[gnu::noinline]] std::unique_ptr<ColorTransform> concatColor(const DisplayObject& object,
                                                               const Scope& scope) {
  auto c = std::make_unique<ColorTransform>(scope.color ? *scope.color : identityColor());
  c->concat(object.colorTransform());
  if (c->isIdentity()) return nullptr;
  return c;
}

void renderNode(const DisplayObject& object, cairo_t* cr, const Matrix& m, double alpha,
                const Scope& scope) {
  if (!object.visible() || alpha <= 0 || !drawable(m)) return;
  const std::string& mode = object.blendMode();
  cairo_operator_t op = operatorOf(mode);
  // "erase" and "alpha" act on the group they are drawn in; with none below them there is
  // nothing of theirs to show.
  if ((op == CAIRO_OPERATOR_DEST_OUT || op == CAIRO_OPERATOR_DEST_IN) && !scope.layered) return;
  Scope inner = scope;
  std::unique_ptr<ColorTransform> color;
  if (!object.colorTransform().isIdentity()) {
    color = concatColor(object, scope);
    inner.color = color.get();
  }
  cairo_save(cr);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
  cairo_transform(cr, &cm);
  if (auto r = object.scrollRect()) {
    cairo_rectangle(cr, 0, 0, r->width, r->height);
    cairo_clip(cr);
    cairo_translate(cr, -r->x, -r->y);
  }
  if (!object.filters().empty()) {
    renderFiltered(object, cr, alpha, op, inner);
    cairo_restore(cr);
    return;
  }
  // A translucent or blended subtree is drawn whole, then laid on at its alpha with its
  // operator, so that overlapping children do not show through each other.
  bool group = alpha < 1.0 || op != CAIRO_OPERATOR_OVER || mode == "layer";
  if (group) {
    // An object without children needs a group only as big as its own drawing.
    if (!object.asContainer() && !clipToSelf(object, cr)) {
      cairo_restore(cr);
      return;
    }
    cairo_push_group(cr);
    inner.layered = true;
  }
  // The children are drawn from here rather than through renderContent, so that each level
  // of the display list costs one frame of the stack.
  renderSelf(object, cr, inner);
  if (auto container = object.asContainer()) {
    for (const auto& child : container->children()) {
      renderNode(*child, cr, child->matrix(), child->alpha(), inner);
    }
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, op);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

}  // namespace

void Renderer::renderStage(const Stage& stage, cairo_t* cr, bool background) {
  int64_t c = stage.color;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (background) {
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
  StageVideo::renderAll(stage, cr);  // video planes lie below the display list
  Scope scope;
  for (const auto& child : stage.children()) renderNode(*child, cr, child->matrix(), child->alpha(), scope);
}

void Renderer::renderObject(const DisplayObject& object, cairo_t* cr, const Matrix& transform,
                            double alpha) {
  Scope scope;
  // Drawn into a bitmap, "erase" and "alpha" act on the bitmap's pixels.
  scope.layered = true;
  renderNode(object, cr, transform, alpha * object.alpha(), scope);
}

}  // namespace brindle::display
