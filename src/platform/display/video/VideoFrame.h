#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace brindle::display {

// One decoded picture, ready to draw: 32-bit pixels in Cairo's RGB24 layout (B, G, R, unused in
// memory), rows `stride` bytes apart. Immutable once handed to the main thread; the surface over
// its pixels is made on first use there.
class VideoFrame {
 public:
  VideoFrame(int width, int height);
  ~VideoFrame();
  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  uint8_t* data() { return pixels_.data(); }
  const uint8_t* data() const { return pixels_.data(); }
  // 0xRRGGBB at (x, y); 0 outside.
  uint32_t pixel(int x, int y) const;
  // Drops the surface over the pixels before they are written again; only while nobody else
  // holds the frame.
  void recycle();
  // A pattern over the pixels, made on first use (main thread only).
  cairo_pattern_t* pattern() const;

  double time = 0;  // seconds from the start of the stream

 private:
  int width_, height_, stride_;
  std::vector<uint8_t> pixels_;
  mutable cairo_surface_t* surface_ = nullptr;
  mutable cairo_pattern_t* pattern_ = nullptr;
};

using VideoFramePtr = std::shared_ptr<VideoFrame>;

}  // namespace brindle::display
