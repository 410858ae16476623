/*
 * Parses SVG text with librsvg and works out how large the drawing becomes inside a requested box.
 * load replaces the document and records its natural size, while resize changes only the box. Both
 * end in layout, which computes the drawn size, raises the version and asks the display for a new
 * frame.
 */
#include "platform/svg/SVGData.h"

#include <librsvg/rsvg.h>

#include <algorithm>

#include "core/ClassBuilder.h"
#include "platform/display/displaylist/DisplayObject.h"

namespace brindle::svg {

const ClassInfo& SVGData::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SVGData>("brindle.svg.SVGData")
      .constructor<>()
      .method("load", &SVGData::load)
      .method("resize", [](SVGData& d, Args a) {
        // The C++ default arguments do not apply to this call by argument list, so a missing or
        // null side gets the same 400 here.
        d.resize(a.size() > 0 && !a[0].isNull() ? arg<double>(a, 0) : 400,
                 a.size() > 1 && !a[1].isNull() ? arg<double>(a, 1) : 400);
      })
      .property("width", &SVGData::width)
      .property("height", &SVGData::height)
      .property("scriptEngine", &SVGData::scriptEngine)
      .build();
  return info;
}

SVGData::~SVGData() {
  if (handle_) g_object_unref(handle_);
}

void SVGData::load(const std::string& xml, bool, double width, double height) {
  GError* error = nullptr;
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(xml.data()), xml.size(), &error);
  // The old handle is still untouched at this point, so a failed parse leaves the former document
  // and its sizes in place.
  if (!h) {
    std::string message = error ? error->message : "unreadable document";
    if (error) g_error_free(error);
    throw Error("Invalid SVG: " + message);
  }
  if (handle_) g_object_unref(handle_);
  handle_ = h;
  gdouble w = 0, hh = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle_, &w, &hh) || w <= 0 || hh <= 0) {
    // No absolute size: the view box (or a square) gives the proportions.
    RsvgRectangle viewBox;
    gboolean hasViewBox = FALSE;
    rsvg_handle_get_intrinsic_dimensions(handle_, nullptr, nullptr, nullptr, nullptr, &hasViewBox, &viewBox);
    // The view box is read only if the flag says there is one. Each side falls back to 1
    // separately.
    w = hasViewBox && viewBox.width > 0 ? viewBox.width : 1;
    hh = hasViewBox && viewBox.height > 0 ? viewBox.height : 1;
  }
  intrinsicWidth_ = w;
  intrinsicHeight_ = hh;
  width_ = std::max(0.0, width);
  height_ = std::max(0.0, height);
  layout();
}

void SVGData::resize(double width, double height) {
  if (width == width_ && height == height_) return;
  width_ = std::max(0.0, width);
  height_ = std::max(0.0, height);
  layout();
}

void SVGData::layout() {
  if (intrinsicWidth_ > 0 && intrinsicHeight_ > 0) {
    // The smaller ratio makes both sides fit: a 200 by 100 document in a 400 by 400 box has ratios
    // 2 and 4, so it is drawn at 400 by 200.
    double scale = std::min(width_ / intrinsicWidth_, height_ / intrinsicHeight_);
    drawWidth_ = intrinsicWidth_ * scale;
    drawHeight_ = intrinsicHeight_ * scale;
  } else {
    // Reached when resize is called before a document has been loaded.
    drawWidth_ = drawHeight_ = 0;
  }
  ++version_;
  display::invalidate();
}

}  // namespace brindle::svg
