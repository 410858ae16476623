#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/Bytes.h"
#include "core/Object.h"
#include "platform/display/geom/Matrix.h"
#include "platform/display/geom/Point.h"
#include "platform/display/geom/Rectangle.h"

namespace brindle::display {

class BitmapFilter;
class BitmapData;
using BitmapDataPtr = std::shared_ptr<BitmapData>;

// A bitmap in memory: a Cairo ARGB32 image surface. Pixels are stored premultiplied, as Cairo
// wants them; the API speaks unpremultiplied 0xAARRGGBB. An opaque bitmap keeps every alpha at
// 0xFF, whatever is written into it.
class BitmapData : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int MAX_SIZE = 8192;
  static const std::string PNG, JPG;

  BitmapData(int width, int height, bool transparent = true, uint32_t fillColor = 0xFFFFFFFF);
  ~BitmapData() override;
  BitmapData(const BitmapData&) = delete;
  BitmapData& operator=(const BitmapData&) = delete;

  int width() const;
  int height() const;
  bool transparent() const { return transparent_; }
  RectanglePtr rect() const;

  // 0xRRGGBB and 0xAARRGGBB, unpremultiplied; 0 outside the bitmap.
  uint32_t getPixel(int x, int y) const;
  uint32_t getPixel32(int x, int y) const;
  // Writes outside the bitmap are ignored.
  void setPixel(int x, int y, uint32_t rgb);
  void setPixel32(int x, int y, uint32_t argb);
  // Replaces the pixels of `rect` (the whole bitmap when null) with `argb`.
  void fillRect(const RectanglePtr& rect, uint32_t argb);
  // Copies a rectangle of `source` to `destPoint`. With `alphaBitmap` its alpha channel (from
  // `alphaPoint` on) scales the copied alpha; with `mergeAlpha` the pixels are laid over the
  // destination instead of replacing it.
  void copyPixels(const BitmapDataPtr& source, const RectanglePtr& sourceRect,
                  const PointPtr& destPoint, const BitmapDataPtr& alphaBitmap = nullptr,
                  const PointPtr& alphaPoint = nullptr, bool mergeAlpha = false);
  BitmapDataPtr clone() const;
  // Releases the pixels. Any later use but `dispose` raises an error.
  void dispose();
  bool disposed() const { return surface_ == nullptr; }
  // Raises the error of a disposed bitmap.
  void check() const;

  // Draws a display object (ignoring its own transform, as if it stood alone at the origin)
  // or another bitmap, through `matrix`, with an optional colour transform (any object with
  // the multiplier and offset members), blend mode and clip rectangle.
  void draw(const Value& source, const MatrixPtr& matrix = nullptr,
            const Value& colorTransform = Value(), const std::string& blendMode = "",
            const RectanglePtr& clipRect = nullptr, bool smoothing = false);
  // Writes `filter`'s result for the pixels of `sourceRect` in `source` to `destPoint`: the
  // area written is the source rectangle grown by the filter's reach, as generateFilterRect
  // gives it, moved to `destPoint`. Pixels outside `sourceRect` count as transparent.
  void applyFilter(const BitmapDataPtr& source, const RectanglePtr& sourceRect,
                   const PointPtr& destPoint, const std::shared_ptr<BitmapFilter>& filter);
  // The area that `filter` changes when applied to `sourceRect`.
  RectanglePtr generateFilterRect(const RectanglePtr& sourceRect,
                                  const std::shared_ptr<BitmapFilter>& filter) const;
  // Applies a colour transform to the pixels of `rect`.
  void colorTransform(const RectanglePtr& rect, const Value& transform);

  // The smallest rectangle holding every pixel whose colour, masked, equals `color` masked
  // (with `findColor` false: every pixel whose colour does not).
  RectanglePtr getColorBoundsRect(uint32_t mask, uint32_t color, bool findColor = true) const;

  // While locked, changes do not mark the display as changed; the last unlock does.
  void lock();
  void unlock();
  // Moves the pixels by (dx, dy); the uncovered area keeps what it had.
  void scroll(int dx, int dy);
  // Replaces the 4-connected area of the colour at (x, y) with `argb`.
  void floodFill(int x, int y, uint32_t argb);

  // The pixels of `rect` as bytes, four a pixel in the order A, R, G, B, unpremultiplied.
  BytesPtr getPixels(const RectanglePtr& rect) const;
  // The reverse of getPixels; an error when `bytes` holds fewer than the rectangle needs.
  void setPixels(const RectanglePtr& rect, const BytesPtr& bytes);

  // The pixels of `rect` (the whole bitmap when null) as a PNG or JPEG file. `format` is "png",
  // "jpg" or "jpeg", or an encoder options object (one with a `quality` member is JPEG).
  BytesPtr encode(const RectanglePtr& rect, const Value& format, int quality = 90) const;
  // Decodes PNG or JPEG bytes; the bitmap is transparent when the image has alpha.
  static BitmapDataPtr fromBytes(const BytesPtr& bytes);

  // The surface, null after dispose. Code that writes into it directly calls `markChanged`.
  cairo_surface_t* surface() const { return surface_; }
  void markChanged();
  // Counts the changes, so that copies of the pixels know when they are stale.
  uint64_t version() const { return version_; }
  // A pattern over the surface, kept for drawing it often; null after dispose.
  cairo_pattern_t* pattern() const;

 private:
  uint32_t* row(int y) const;
  // Converts an API colour to the stored form.
  uint32_t store(uint32_t argb) const;
  // The part of `r` inside the bitmap, in whole pixels; false when nothing is left.
  bool clip(const RectanglePtr& r, int& x, int& y, int& w, int& h) const;

  cairo_surface_t* surface_ = nullptr;
  int width_, height_;
  bool transparent_;
  mutable cairo_pattern_t* pattern_ = nullptr;
  uint64_t version_ = 0;
  int locks_ = 0;
  bool changedWhileLocked_ = false;
};

}  // namespace brindle::display
