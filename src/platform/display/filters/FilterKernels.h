#pragma once

#include <cstdint>

#include "platform/display/filters/BitmapFilter.h"

namespace brindle::display {

// The pixel work behind the filters, on premultiplied ARGB32. Box blurs are separable running
// sums: each output pixel costs the same whatever the radius, and the scratch rows come from
// buffers kept per thread, so that a frame of filtered objects allocates nothing per pixel.
class FilterKernels {
 public:
  // The box radius of a blur amount (the box is 2 * radius + 1 pixels wide).
  static int radiusOf(double blur);
  // The number of box passes of a quality (0 to 15).
  static int passesOf(int quality);

  // Blurs all four channels `passes` times with boxes of radius rx across and ry down;
  // pixels outside count as transparent.
  static void blur(const PixelView& pixels, int rx, int ry, int passes);
  // Blurs one byte per pixel; samples outside are `outside`.
  static void blurPlane(uint8_t* plane, int width, int height, int rx, int ry, int passes,
                        uint8_t outside);

  // A glow or a shadow of the pixels' alpha: blurred, moved by (dx, dy), scaled by `strength`,
  // coloured, and laid with the pixels as the flags say. An inner one grows inwards from the
  // edges and stays inside the shape; knockout leaves only the glow where the shape is not (or,
  // inner, only the glow); hideObject leaves the shape out and keeps the shadow whole.
  struct Shadow {
    uint32_t color = 0;
    double alpha = 1, strength = 1;
    int rx = 0, ry = 0, passes = 1, dx = 0, dy = 0;
    bool inner = false, knockout = false, hideObject = false;
  };
  static void shadow(const PixelView& pixels, const Shadow& s);

  // A 4 x 5 matrix over unpremultiplied red, green, blue and alpha; the fifth column is an
  // offset in channel units.
  static void colorMatrix(const PixelView& pixels, const double (&m)[20]);
  // Each unpremultiplied channel (red, green, blue, alpha) times mul plus add, on the pixels
  // that show anything.
  static void colorTransform(const PixelView& pixels, const double (&mul)[4], const double (&add)[4]);
};

}  // namespace brindle::display
