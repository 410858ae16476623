/*
 * Shows a shared BitmapData as a display object. The setters store a value, raise a change counter
 * and invalidate. Rendering, bounds and hit testing read the bitmap afresh on each call, and a
 * null or disposed bitmap draws nothing and has empty bounds. The counter, the bitmap's address
 * and its version together form the draw state, so a new setting, another bitmap and edited pixels
 * all show up there.
 */
#include "platform/display/drawing/Bitmap.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::display {

// clang-format off
const ClassInfo& Bitmap::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Bitmap>("brindle.display.Bitmap")
      .base<DisplayObject>()
      .constructor([](Args a) -> ObjectPtr {
        std::string snapping = arg<std::string>(a, 1);
        return std::make_shared<Bitmap>(arg<BitmapDataPtr>(a, 0), snapping.empty() ? "auto" : snapping,
                                        arg<bool>(a, 2));
      })
      .property("bitmapData", [](Bitmap& b) { return b.bitmapData(); },
                [](Bitmap& b, const Value& v) { b.setBitmapData(Conv<BitmapDataPtr>::from(v)); })
      .property("pixelSnapping", [](Bitmap& b) { return b.pixelSnapping(); },
                [](Bitmap& b, const Value& v) { b.setPixelSnapping(Conv<std::string>::from(v)); })
      .property("smoothing", &Bitmap::smoothing, &Bitmap::setSmoothing)
      .build();
  return info;
}
// clang-format on

Bitmap::Bitmap(BitmapDataPtr bitmapData, const std::string& pixelSnapping, bool smoothing)
    : bitmapData_(std::move(bitmapData)), smoothing_(smoothing) {
  // Going through the setter makes construction throw on an unknown mode, just as a later change
  // would.
  setPixelSnapping(pixelSnapping);
}

void Bitmap::setBitmapData(const BitmapDataPtr& data) {
  bitmapData_ = data;
  ++changes_;
  invalidate();
}

void Bitmap::setPixelSnapping(const std::string& mode) {
  if (mode.empty()) {
    pixelSnapping_ = "auto";
  } else if (mode == "auto" || mode == "always" || mode == "never") {
    pixelSnapping_ = mode;
  } else {
    // Thrown before the counter moves, so after a bad mode the old one stays in force.
    throw Error("Invalid pixel snapping \"" + mode + "\" (use \"auto\", \"always\" or \"never\")");
  }
  ++changes_;
  invalidate();
}

void Bitmap::setSmoothing(bool on) {
  smoothing_ = on;
  ++changes_;
  invalidate();
}

void Bitmap::renderSelf(cairo_t* cr) const {
  if (!bitmapData_ || bitmapData_->disposed()) return;
  cairo_save(cr);
  if (pixelSnapping_ != "never") {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // "auto" snaps only an unscaled, unturned bitmap (to a tenth of a percent), which then
    // also draws as a plain copy of its pixels.
    bool plain = m.xy == 0 && m.yx == 0 && std::abs(m.xx - 1) < 0.001 && std::abs(m.yy - 1) < 0.001;
    if (plain) {
      // Replacing the whole matrix also drops a scale that is a hair off 1: xx 1.0004 with x0 10.4
      // becomes scale 1 at 10.
      cairo_matrix_init_translate(&m, std::round(m.x0), std::round(m.y0));
      cairo_set_matrix(cr, &m);
    } else if (pixelSnapping_ == "always") {
      // Only the position is rounded here; scale and rotation stay as they are.
      m.x0 = std::round(m.x0), m.y0 = std::round(m.y0);
      cairo_set_matrix(cr, &m);
    }
  }
  cairo_pattern_t* pattern = bitmapData_->pattern();
  // The pattern belongs to the BitmapData and is shared by whatever shows it, so the filter has to
  // be set before every paint.
  cairo_pattern_set_filter(pattern, smoothing_ ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_restore(cr);
}

Bounds Bitmap::selfBounds() const {
  if (!bitmapData_ || bitmapData_->disposed()) return {};
  return Bounds{0, 0, double(bitmapData_->width()), double(bitmapData_->height())};
}

bool Bitmap::hitTestSelf(double localX, double localY) const {
  Bounds b = selfBounds();
  // The right and bottom edges are outside: at width 10, x 9.9 hits and 10 misses. Transparent
  // pixels count as hits.
  return !b.empty() && localX >= 0 && localY >= 0 && localX < b.maxX && localY < b.maxY;
}

void Bitmap::appendDrawState(std::vector<uint64_t>& out) const {
  // The version tells apart two states of the same bitmap, which the address alone could not.
  out.push_back(reinterpret_cast<uintptr_t>(bitmapData_.get()));
  out.push_back(bitmapData_ ? bitmapData_->version() : 0);
  out.push_back(changes_);
}

}  // namespace brindle::display
