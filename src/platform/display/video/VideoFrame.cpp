/*
 * Allocates a picture's pixels and lends them uncopied to a Cairo surface and pattern, built on
 * demand and kept until recycle() or destruction.
 */
#include "platform/display/video/VideoFrame.h"

#include <cstring>

namespace brindle::display {

VideoFrame::VideoFrame(int width, int height)
    : width_(width),
      height_(height),
      stride_(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)),
      pixels_(size_t(stride_) * size_t(height)) {}

VideoFrame::~VideoFrame() { recycle(); }

// The surface borrows pixels_, so the destructor calls this before the vector is freed; the nulls
// let pattern() build both anew.
void VideoFrame::recycle() {
  if (pattern_) cairo_pattern_destroy(pattern_);
  if (surface_) cairo_surface_destroy(surface_);
  pattern_ = nullptr;
  surface_ = nullptr;
}

uint32_t VideoFrame::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  uint32_t v;
  std::memcpy(&v, pixels_.data() + size_t(y) * stride_ + size_t(x) * 4, 4);
  // Masks the unused top byte: 0xFF102030 gives 0x102030.
  return v & 0xFFFFFF;
}

cairo_pattern_t* VideoFrame::pattern() const {
  if (!pattern_) {
    surface_ = cairo_image_surface_create_for_data(const_cast<uint8_t*>(pixels_.data()), CAIRO_FORMAT_RGB24,
                                                   width_, height_, stride_);
    pattern_ = cairo_pattern_create_for_surface(surface_);
  }
  return pattern_;
}

}  // namespace brindle::display
