/*
 * Holds an image in a Cairo ARGB32 surface and offers pixel access, copying, drawing, filtering
 * and encoding on it. Pixels are stored premultiplied, while colours pass in and out of the pixel
 * methods as straight ARGB, so store() converts on the way in and unpremultiply() on the way out.
 * Methods that write pixels by hand first call check(), cut their area to the bitmap, flush the
 * surface, write through row() and end with markChanged(). That last call raises the version and
 * invalidates, or leaves the invalidation to the final unlock(). After dispose() the surface is
 * gone and check() throws.
 */
#include "platform/display/drawing/BitmapData.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/drawing/ImageDecoder.h"
#include "platform/display/drawing/Renderer.h"
#include "platform/display/filters/BitmapFilter.h"

namespace brindle::display {

namespace {

// Adding 127 before the division rounds to nearest: 0x80FF0000 gives red (255 * 128 + 127) / 255 =
// 128, so 0x80800000. Low alpha loses colour for good: at alpha 1 a channel of 127 is stored as 0
// and one of 128 as 1, which read back as 0 and 255.
uint32_t premultiply(uint32_t argb) {
  uint32_t a = argb >> 24;
  if (a == 255) return argb;
  if (a == 0) return 0;
  auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (m((argb >> 16) & 255) << 16) | (m((argb >> 8) & 255) << 8) | m(argb & 255);
}

uint32_t unpremultiply(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  // The cap matters when a channel is larger than its alpha; without it the result would pass 255
  // and spill into the neighbouring channel when packed.
  auto u = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
  return (a << 24) | (u((p >> 16) & 255) << 16) | (u((p >> 8) & 255) << 8) | u(p & 255);
}

// Premultiplied `p` with every channel scaled by k / 255.
uint32_t scaleBy(uint32_t p, uint32_t k) {
  if (k == 255) return p;
  auto s = [k](uint32_t c) { return (c * k + 127) / 255; };
  return (s(p >> 24) << 24) | (s((p >> 16) & 255) << 16) | (s((p >> 8) & 255) << 8) | s(p & 255);
}

// Premultiplied `s` laid over premultiplied `d`.
uint32_t over(uint32_t s, uint32_t d) {
  uint32_t sa = s >> 24;
  if (sa == 255) return s;
  if (sa == 0) return d;
  uint32_t k = 255 - sa;
  auto ch = [&](int shift) {
    // The cap keeps a sum above 255 from carrying into the next channel. Over an opaque
    // destination alpha comes out at exactly 255, since sa + (255 - sa) loses nothing to rounding.
    return std::min(255u, ((s >> shift) & 255) + (((d >> shift) & 255) * k + 127) / 255);
  };
  return (ch(24) << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

std::string dimensionsError(int64_t w, int64_t h) {
  return "Invalid BitmapData dimensions: " + std::to_string(w) + " x " + std::to_string(h) +
         " (width and height must be 1 to " + std::to_string(BitmapData::MAX_SIZE) + ")";
}

// True for a matrix that is finite and can be inverted. Cairo puts a context into an error state
// when given one that cannot, and then ignores further drawing.
bool usable(const Matrix& m) {
  for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) {
    if (!std::isfinite(v)) return false;
  }
  return m.a * m.d - m.b * m.c != 0;
}

// Owns a drawing context for one scope. Not copyable, as two owners would destroy the same context
// twice.
struct Context {
  cairo_t* cr;
  explicit Context(cairo_surface_t* s) : cr(cairo_create(s)) {}
  ~Context() { cairo_destroy(cr); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// Owns a temporary surface, which Cairo creates fully transparent; the layer in draw() and the
// margins in applyFilter() count on that.
struct ImageSurface {
  cairo_surface_t* s;
  ImageSurface(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      // Cairo reports failure through an error surface, not null. The destructor does not run when
      // a constructor throws, so the surface is released here.
      cairo_surface_destroy(s);
      throw Error("Out of memory for a " + std::to_string(w) + " x " + std::to_string(h) +
                  " bitmap");
    }
  }
  ~ImageSurface() { cairo_surface_destroy(s); }
  ImageSurface(const ImageSurface&) = delete;
  ImageSurface& operator=(const ImageSurface&) = delete;
  uint32_t* row(int y) const {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                       static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
  }
};

// The multipliers and offsets of a colour transform, read by member name so that any object
// or record with those members serves.
struct ColorFactors {
  double mul[4] = {1, 1, 1, 1};  // red, green, blue, alpha
  double add[4] = {0, 0, 0, 0};
  bool identity = true;

  explicit ColorFactors(const Value& t) {
    if (t.isNull()) return;
    static const char* const names[8] = {"redMultiplier",   "greenMultiplier", "blueMultiplier",
                                         "alphaMultiplier", "redOffset",       "greenOffset",
                                         "blueOffset",      "alphaOffset"};
    for (int i = 0; i < 8; ++i) {
      Value v = getMember(t, names[i]);
      // A missing, null or non-finite member leaves its default of 1 or 0, so a partial record
      // changes just the channels it names.
      if (v.isNull()) continue;
      double d = v.toFloat();
      if (!std::isfinite(d)) continue;
      (i < 4 ? mul[i] : add[i - 4]) = d;
    }
    // Recorded so that callers can skip the work on every pixel when nothing would change.
    for (int i = 0; i < 4; ++i) {
      if (mul[i] != 1 || add[i] != 0) identity = false;
    }
  }

  // Works on straight colour, because an offset added to premultiplied channels would depend on
  // alpha. Red 100 with multiplier 0.5 and offset 20 gives 70. A fully transparent pixel has lost
  // its colour and starts from 0 in every channel.
  uint32_t apply(uint32_t p) const {
    uint32_t u = unpremultiply(p);
    auto ch = [&](int shift, int i) {
      double c = ((u >> shift) & 255) * mul[i] + add[i];
      return static_cast<uint32_t>(std::clamp(std::lround(c), 0L, 255L));
    };
    return premultiply((ch(24, 3) << 24) | (ch(16, 0) << 16) | (ch(8, 1) << 8) | ch(0, 2));
  }
};

// Tells draw() whether Cairo does the blending with an operator or blendPixel() does it by hand.
enum class Blend { Cairo, Subtract, Invert };

Blend blendOf(const std::string& mode, cairo_operator_t& op) {
  // Set before any return, so `op` is also valid for subtract and invert, where draw() still
  // compares it with the erasing operators.
  op = CAIRO_OPERATOR_OVER;
  if (mode.empty() || mode == "normal" || mode == "layer" || mode == "shader") return Blend::Cairo;
  static const std::pair<const char*, cairo_operator_t> table[] = {
      {"add", CAIRO_OPERATOR_ADD},         {"multiply", CAIRO_OPERATOR_MULTIPLY},
      {"screen", CAIRO_OPERATOR_SCREEN},   {"lighten", CAIRO_OPERATOR_LIGHTEN},
      {"darken", CAIRO_OPERATOR_DARKEN},   {"difference", CAIRO_OPERATOR_DIFFERENCE},
      {"overlay", CAIRO_OPERATOR_OVERLAY}, {"hardlight", CAIRO_OPERATOR_HARD_LIGHT},
      {"erase", CAIRO_OPERATOR_DEST_OUT},  {"alpha", CAIRO_OPERATOR_DEST_IN},
  };
  for (const auto& [name, o] : table) {
    if (mode == name) {
      op = o;
      return Blend::Cairo;
    }
  }
  if (mode == "subtract") return Blend::Subtract;
  if (mode == "invert") return Blend::Invert;
  throw Error("Invalid blend mode \"" + mode + "\"");
}

// What a blend that Cairo lacks gives for premultiplied source `s` over destination `d`.
uint32_t blendPixel(Blend blend, uint32_t s, uint32_t d) {
  // The destination keeps its alpha, and where the source is fully transparent the whole pixel. In
  // premultiplied terms the inverse of a channel is da - dc: with both alphas 255, a destination
  // of 100 inverts to 155. At source alpha 128 the mix is (100 * 127 + 128 * 155) / 255 = 127.
  uint32_t sa = s >> 24, da = d >> 24;
  if (sa == 0) return d;
  auto ch = [&](int shift) {
    int sc = static_cast<int>((s >> shift) & 255), dc = static_cast<int>((d >> shift) & 255);
    int out;
    if (blend == Blend::Subtract) {
      out = std::max(0, dc - sc);
    } else {  // invert: the destination's inverse where the source covers it
      out = (dc * static_cast<int>(255 - sa) + static_cast<int>(sa) * (static_cast<int>(da) - dc)) /
            255;
    }
    return static_cast<uint32_t>(std::clamp(out, 0, 255));
  };
  return (da << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// Output callback for stb_image_write, which may hand over an image in several pieces; each is
// therefore appended to the vector behind `context`.
void appendTo(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  auto* bytes = static_cast<uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

const std::string BitmapData::PNG = "png";
const std::string BitmapData::JPG = "jpg";

// clang-format off
const ClassInfo& BitmapData::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<BitmapData>("brindle.display.BitmapData")
      .constructor([](Args a) -> ObjectPtr {
        // Left out, the last two arguments mean a transparent bitmap filled with opaque white.
        return std::make_shared<BitmapData>(arg<int>(a, 0), arg<int>(a, 1),
                                            arg<std::optional<bool>>(a, 2).value_or(true),
                                            arg<std::optional<uint32_t>>(a, 3).value_or(0xFFFFFFFF));
      })
      .property("width", &BitmapData::width)
      .property("height", &BitmapData::height)
      .property("transparent", &BitmapData::transparent)
      .property("rect", &BitmapData::rect)
      .method("getPixel", &BitmapData::getPixel)
      .method("getPixel32", &BitmapData::getPixel32)
      .method("setPixel", &BitmapData::setPixel)
      .method("setPixel32", &BitmapData::setPixel32)
      .method("fillRect", &BitmapData::fillRect)
      .method("copyPixels", &BitmapData::copyPixels)
      .method("clone", &BitmapData::clone)
      .method("dispose", &BitmapData::dispose)
      .method("draw", &BitmapData::draw)
      // The software renderer has one quality: the quality argument is accepted and ignored.
      .method("drawWithQuality", [](BitmapData& b, Args a) {
        b.draw(arg<Value>(a, 0), arg<MatrixPtr>(a, 1), arg<Value>(a, 2), arg<std::string>(a, 3),
               arg<RectanglePtr>(a, 4), arg<bool>(a, 5));
      })
      .method("colorTransform", &BitmapData::colorTransform)
      .method("applyFilter", &BitmapData::applyFilter)
      .method("generateFilterRect", &BitmapData::generateFilterRect)
      .method("lock", &BitmapData::lock)
      .method("unlock", &BitmapData::unlock)
      .method("scroll", &BitmapData::scroll)
      .method("floodFill", &BitmapData::floodFill)
      .method("getPixels", &BitmapData::getPixels)
      .method("setPixels", &BitmapData::setPixels)
      .method("getVector", [](BitmapData& b, Args a) {
        BytesPtr bytes = b.getPixels(arg<RectanglePtr>(a, 0));
        auto out = std::make_shared<Array>();
        const auto& d = bytes->data();
        out->items().reserve(d.size() / 4);
        // Joins the alpha, red, green, blue bytes of getPixels() into one number per pixel.
        // Widening from unsigned keeps colours with a high alpha positive.
        for (size_t i = 0; i + 3 < d.size(); i += 4) {
          out->push(static_cast<int64_t>((uint32_t(d[i]) << 24) | (uint32_t(d[i + 1]) << 16) |
                                         (uint32_t(d[i + 2]) << 8) | d[i + 3]));
        }
        return out;
      })
      .method("setVector", [](BitmapData& b, Args a) {
        std::vector<uint32_t> pixels = arg<std::vector<uint32_t>>(a, 1);
        auto bytes = std::make_shared<Bytes>(pixels.size() * 4);
        for (size_t i = 0; i < pixels.size(); ++i) {
          // Splits each colour into bytes with alpha first, the order setPixels() reads.
          for (int k = 0; k < 4; ++k) bytes->data()[i * 4 + k] = (pixels[i] >> (24 - 8 * k)) & 255;
        }
        b.setPixels(arg<RectanglePtr>(a, 0), bytes);
      })
      .method("getColorBoundsRect", [](BitmapData& b, Args a) {
        return b.getColorBoundsRect(arg<uint32_t>(a, 0), arg<uint32_t>(a, 1),
                                    arg<std::optional<bool>>(a, 2).value_or(true));
      })
      .method("encode", [](BitmapData& b, Args a) -> Value {
        // The third argument has two meanings. A byte buffer gets the image appended and is itself
        // returned, with quality 90; any other value that is not null is read as the quality.
        Value third = a.size() > 2 ? a[2] : Value();
        BytesPtr into = third.as<Bytes>();
        int quality = into || third.isNull() ? 90 : arg<int>(a, 2);
        BytesPtr out = b.encode(arg<RectanglePtr>(a, 0), a.size() > 1 ? a[1] : Value(), quality);
        if (!into) return out;
        into->data().insert(into->data().end(), out->data().begin(), out->data().end());
        return into;
      })
      .staticField("PNG", &BitmapData::PNG)
      .staticField("JPG", &BitmapData::JPG)
      .staticMethod("fromBytes", [](BytesPtr bytes) { return BitmapData::fromBytes(bytes); })
      .staticMethod("loadFromBytes", [](BytesPtr bytes) { return BitmapData::fromBytes(bytes); })
      .build();
  return info;
}
// clang-format on

BitmapData::BitmapData(int width, int height, bool transparent, uint32_t fillColor)
    : width_(width), height_(height), transparent_(transparent) {
  // Checked before anything is allocated, so width * height stays bounded by MAX_SIZE squared for
  // the whole class.
  if (width < 1 || height < 1 || width > MAX_SIZE || height > MAX_SIZE)
    throw Error(dimensionsError(width, height));
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    // The destructor will not run after this throw, so the error surface has to be released here.
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    throw Error("Out of memory for a " + std::to_string(width) + " x " + std::to_string(height) +
                " bitmap");
  }
  // Converted once, since every pixel gets the same stored value.
  uint32_t v = store(fillColor);
  for (int y = 0; y < height_; ++y) std::fill_n(row(y), width_, v);
  cairo_surface_mark_dirty(surface_);
}

BitmapData::~BitmapData() {
  if (pattern_) cairo_pattern_destroy(pattern_);
  if (surface_) cairo_surface_destroy(surface_);
}

// Created at first use and then cached. The bitmap keeps ownership, so callers must not destroy
// it. Once the bitmap is disposed the result is null.
cairo_pattern_t* BitmapData::pattern() const {
  if (!pattern_ && surface_) pattern_ = cairo_pattern_create_for_surface(surface_);
  return pattern_;
}

// Gate for methods that need pixels: a null surface_ means disposed, and passing it on to row()
// would go through a null surface.
void BitmapData::check() const {
  if (!surface_) throw Error("Invalid BitmapData: it has been disposed");
}

// The stride is in bytes and may exceed width * 4, so the offset is added before the cast to
// pixels. `y` is not checked; callers cut it to the bitmap first.
uint32_t* BitmapData::row(int y) const {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_) +
                                     static_cast<size_t>(y) *
                                         cairo_image_surface_get_stride(surface_));
}

// Turns straight ARGB into the stored form. An opaque bitmap ignores the given alpha instead of
// darkening by it: 0x80FF0000 is stored as 0xFFFF0000 there, but as 0x80800000 in a transparent
// one.
uint32_t BitmapData::store(uint32_t argb) const {
  return transparent_ ? premultiply(argb) : (argb | 0xFF000000u);
}

void BitmapData::markChanged() {
  if (!surface_) return;
  // Tells Cairo that memory was written behind its back, so that it drops anything it cached from
  // the surface.
  cairo_surface_mark_dirty(surface_);
  // Rises even while locked; a lock holds back the invalidation, not the version.
  ++version_;
  if (locks_ > 0) {
    changedWhileLocked_ = true;
  } else {
    invalidate();
  }
}

// Turns a rectangle into whole pixels inside the bitmap, with null meaning all of it. False means
// there is nothing to do, and the outputs may then be unset, so they must not be read.
bool BitmapData::clip(const RectanglePtr& r, int& x, int& y, int& w, int& h) const {
  if (!r) {
    x = y = 0, w = width_, h = height_;
    return true;
  }
  if (!std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(r->width) ||
      !std::isfinite(r->height))
    return false;
  // Both edges are rounded and the size is taken from them, so rectangles that touch still touch
  // afterwards: x 0.4 with width 1.2 covers 0 to 2, and one starting at 1.6 begins at 2. Clamping
  // comes before the conversion to int, which could not hold huge values.
  double x0 = std::clamp(std::round(r->x), 0.0, double(width_));
  double y0 = std::clamp(std::round(r->y), 0.0, double(height_));
  double x1 = std::clamp(std::round(r->x + r->width), 0.0, double(width_));
  double y1 = std::clamp(std::round(r->y + r->height), 0.0, double(height_));
  x = int(x0), y = int(y0), w = int(x1 - x0), h = int(y1 - y0);
  // A negative width or height ends up here too, as it puts the far edge at or before the near
  // one.
  return w > 0 && h > 0;
}

int BitmapData::width() const {
  check();
  return width_;
}

int BitmapData::height() const {
  check();
  return height_;
}

RectanglePtr BitmapData::rect() const {
  check();
  return std::make_shared<Rectangle>(0, 0, width_, height_);
}

uint32_t BitmapData::getPixel(int x, int y) const {
  return getPixel32(x, y) & 0xFFFFFF;
}

uint32_t BitmapData::getPixel32(int x, int y) const {
  check();
  // Outside the bitmap the answer is 0, the same as for a fully transparent pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // Cairo must finish pending drawing before the memory is read directly.
  cairo_surface_flush(surface_);
  return unpremultiply(row(y)[x]);
}

void BitmapData::setPixel(int x, int y, uint32_t rgb) {
  check();
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cairo_surface_flush(surface_);
  // Alpha is kept, so setting a colour on a fully transparent pixel leaves it transparent: store()
  // turns alpha 0 into 0 and the colour is lost.
  uint32_t alpha = transparent_ ? (unpremultiply(row(y)[x]) & 0xFF000000u) : 0xFF000000u;
  row(y)[x] = store(alpha | (rgb & 0xFFFFFF));
  markChanged();
}

void BitmapData::setPixel32(int x, int y, uint32_t argb) {
  check();
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cairo_surface_flush(surface_);
  row(y)[x] = store(argb);
  markChanged();
}

// Replaces pixels and does not blend: a half transparent colour overwrites what was there, alpha
// included.
void BitmapData::fillRect(const RectanglePtr& r, uint32_t argb) {
  check();
  int x, y, w, h;
  if (!clip(r, x, y, w, h)) return;
  cairo_surface_flush(surface_);
  uint32_t v = store(argb);
  for (int j = y; j < y + h; ++j) std::fill_n(row(j) + x, w, v);
  markChanged();
}

void BitmapData::copyPixels(const BitmapDataPtr& source, const RectanglePtr& sourceRect,
                            const PointPtr& destPoint, const BitmapDataPtr& alphaBitmap,
                            const PointPtr& alphaPoint, bool mergeAlpha) {
  check();
  if (!source) throw Error("copyPixels: the source BitmapData must not be null");
  // The sources are checked before anything is written, so a disposed one leaves this bitmap
  // untouched.
  source->check();
  if (alphaBitmap) alphaBitmap->check();
  Rectangle whole(0, 0, source->width_, source->height_);
  const Rectangle& r = sourceRect ? *sourceRect : whole;
  double px = destPoint ? destPoint->x : 0, py = destPoint ? destPoint->y : 0;
  for (double v : {r.x, r.y, r.width, r.height, px, py}) {
    if (!std::isfinite(v)) return;
  }
  // Whole pixels, clipped first to the source and then to the destination; (ox, oy) is the
  // offset of the copied area from the rectangle's corner, which the alpha bitmap follows.
  // Far outside any bitmap all positions are alike; the bound keeps the sums below in range.
  auto pixels = [](double v) { return std::llround(std::clamp(v, -1e9, 1e9)); };
  int64_t sx = pixels(r.x), sy = pixels(r.y);
  int64_t w = pixels(r.width), h = pixels(r.height);
  int64_t dx = pixels(px), dy = pixels(py);
  int64_t sx0 = sx, sy0 = sy;
  // Moving the start by n moves the other side by n and shortens the copy by n; the start is reset
  // last because the first two steps still need it. With sx -2, w 5 and dx 0 this gives dx 2, w 3,
  // sx 0.
  if (sx < 0) dx -= sx, w += sx, sx = 0;
  if (sy < 0) dy -= sy, h += sy, sy = 0;
  w = std::min(w, source->width_ - sx), h = std::min(h, source->height_ - sy);
  // The same cut from the destination side: dx -3 with sx 0 and w 5 gives sx 3, w 2, dx 0, and so
  // ox 3 when the rectangle began at 0.
  if (dx < 0) sx -= dx, w += dx, dx = 0;
  if (dy < 0) sy -= dy, h += dy, dy = 0;
  w = std::min(w, width_ - dx), h = std::min(h, height_ - dy);
  if (w <= 0 || h <= 0) return;
  int64_t ox = sx - sx0, oy = sy - sy0;

  cairo_surface_flush(source->surface_);
  cairo_surface_flush(surface_);
  // A copy within one bitmap may overlap itself: read from a snapshot of the source rows.
  std::vector<uint32_t> snapshot;
  if (source.get() == this) {
    snapshot.resize(static_cast<size_t>(w * h));
    for (int64_t j = 0; j < h; ++j)
      std::memcpy(&snapshot[static_cast<size_t>(j * w)], row(int(sy + j)) + sx, size_t(w) * 4);
  }
  int64_t ax = alphaPoint && std::isfinite(alphaPoint->x) ? pixels(alphaPoint->x) : 0;
  int64_t ay = alphaPoint && std::isfinite(alphaPoint->y) ? pixels(alphaPoint->y) : 0;
  for (int64_t j = 0; j < h; ++j) {
    // The snapshot is filled just for a copy within one bitmap, and w and h are above 0 here, so
    // an empty one means the source rows can be read in place.
    const uint32_t* src =
        snapshot.empty() ? source->row(int(sy + j)) + sx : &snapshot[static_cast<size_t>(j * w)];
    uint32_t* dst = row(int(dy + j)) + dx;
    for (int64_t i = 0; i < w; ++i) {
      uint32_t s = src[i];
      if (!source->transparent_) s |= 0xFF000000u;
      if (alphaBitmap) {
        int64_t mx = ax + ox + i, my = ay + oy + j;
        // Where the alpha bitmap does not reach, k stays 0 and the source pixel becomes fully
        // transparent.
        uint32_t k = 0;
        if (mx >= 0 && my >= 0 && mx < alphaBitmap->width_ && my < alphaBitmap->height_)
          k = alphaBitmap->row(int(my))[mx] >> 24;
        s = scaleBy(s, k);
      }
      if (mergeAlpha) {
        dst[i] = over(s, dst[i]);
      } else {
        // Without merging the source pixel replaces the old one. An opaque destination takes the
        // straight colour at full alpha: 0x80800000 becomes 0xFFFF0000, and a fully transparent
        // pixel becomes black.
        dst[i] = transparent_ ? s : (unpremultiply(s) | 0xFF000000u);
      }
    }
  }
  markChanged();
}

// The copy has pixels, size and transparency of its own; locks and the cached pattern are not
// carried over.
BitmapDataPtr BitmapData::clone() const {
  check();
  auto copy = std::make_shared<BitmapData>(width_, height_, transparent_, 0);
  cairo_surface_flush(surface_);
  // Both sides hold the same stored form, so rows are copied without conversion.
  for (int y = 0; y < height_; ++y) std::memcpy(copy->row(y), row(y), size_t(width_) * 4);
  cairo_surface_mark_dirty(copy->surface_);
  return copy;
}

void BitmapData::dispose() {
  if (!surface_) return;
  // The pattern holds its own reference to the surface, so both must be released for the pixel
  // memory to go.
  if (pattern_) cairo_pattern_destroy(pattern_);
  pattern_ = nullptr;
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  // The new version makes anything that compares versions notice the loss. Locks are not
  // consulted: the invalidation happens at once.
  ++version_;
  invalidate();
}

// Paints a display object or a bitmap onto this one, either straight onto the surface or through a
// temporary layer when the result has to be worked on first. The matrix takes source coordinates
// to this bitmap's, while clipRect is in this bitmap's own coordinates.
void BitmapData::draw(const Value& source, const MatrixPtr& matrix, const Value& colorTransform,
                      const std::string& blendMode, const RectanglePtr& clipRect, bool smoothing) {
  check();
  auto bitmap = source.as<BitmapData>();
  auto object = source.as<DisplayObject>();
  if (!bitmap && !object) throw Error("draw: the source must be a display object or a BitmapData");
  if (bitmap) bitmap->check();
  Matrix m = matrix ? *matrix : Matrix();
  // Comes before the blend mode is looked up, so an unusable matrix returns quietly even when the
  // mode is unknown.
  if (!usable(m)) return;  // a collapsed or broken transform draws nothing
  ColorFactors factors(colorTransform);
  cairo_operator_t op;
  Blend blend = blendOf(blendMode, op);

  int x = 0, y = 0, w = width_, h = height_;
  if (clipRect && !clip(clipRect, x, y, w, h)) return;

  // Drawing a bitmap into itself reads from a copy.
  BitmapDataPtr own;
  if (bitmap.get() == this) own = bitmap = clone();
  // Used by both paths below; the context passed in decides the target, clip and operator.
  auto paintSource = [&](cairo_t* cr) {
    cairo_save(cr);
    if (bitmap) {
      cairo_matrix_t cm;
      cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
      cairo_transform(cr, &cm);
      cairo_set_source_surface(cr, bitmap->surface_, 0, 0);
      // The filter belongs to the source pattern, so it has to follow cairo_set_source_surface,
      // which installs a new one.
      cairo_pattern_set_filter(cairo_get_source(cr),
                               smoothing ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
      cairo_paint(cr);
    } else {
      // The object is drawn as if it stood alone: its own alpha does not count.
      double a = object->alpha();
      // An alpha of 0.5 is countered by a factor of 2. At alpha 0 the factor is 1, which avoids
      // dividing by zero.
      Renderer::renderObject(*object, cr, m, a > 0 ? 1.0 / a : 1.0);
    }
    cairo_restore(cr);
  };

  cairo_surface_flush(surface_);
  // The source is drawn whole into a layer first when the blend applies to it as a whole,
  // when its colours are transformed, or when the blend is one that Cairo lacks.
  bool layer = !factors.identity || blend != Blend::Cairo || (object && op != CAIRO_OPERATOR_OVER);
  if (!layer) {
    Context c(surface_);
    // The clip also bounds the operators that act where the source is empty: "alpha" clears
    // destination pixels the source does not cover, and without the clip it would clear them
    // across the whole bitmap.
    cairo_rectangle(c.cr, x, y, w, h);
    cairo_clip(c.cr);
    cairo_set_operator(c.cr, op);
    paintSource(c.cr);
  } else {
    // Only as large as the clipped area, so the layer's pixel (0, 0) stands for (x, y) of this
    // bitmap.
    ImageSurface tmp(w, h);
    {
      Context t(tmp.s);
      // Shifts the drawing to match: with x 10, what belongs in column 12 lands in column 2. The
      // later steps add x and y back.
      cairo_translate(t.cr, -x, -y);
      paintSource(t.cr);
    }
    // The context is closed by now, and the flush makes its drawing visible to the direct reads
    // below.
    cairo_surface_flush(tmp.s);
    if (!factors.identity) {
      for (int j = 0; j < h; ++j) {
        uint32_t* p = tmp.row(j);
        for (int i = 0; i < w; ++i) p[i] = factors.apply(p[i]);
      }
      // Cairo reads the layer again as a source below and has to learn of the direct writes.
      cairo_surface_mark_dirty(tmp.s);
    }
    if (blend != Blend::Cairo) {
      for (int j = 0; j < h; ++j) {
        const uint32_t* s = tmp.row(j);
        // The layer row j lies over row y + j here. Each destination pixel is read and overwritten
        // in place.
        uint32_t* d = row(y + j) + x;
        for (int i = 0; i < w; ++i) d[i] = blendPixel(blend, s[i], d[i]);
      }
    } else {
      Context c(surface_);
      cairo_rectangle(c.cr, x, y, w, h);
      cairo_clip(c.cr);
      cairo_set_operator(c.cr, op);
      cairo_set_source_surface(c.cr, tmp.s, x, y);
      cairo_paint(c.cr);
    }
  }
  // Cairo may have drawn on the surface just above, and the loop below touches its memory
  // directly.
  cairo_surface_flush(surface_);
  if (!transparent_ && (op == CAIRO_OPERATOR_DEST_OUT || op == CAIRO_OPERATOR_DEST_IN)) {
    // An opaque bitmap has nothing to show through: what was erased is black.
    for (int j = y; j < y + h; ++j) {
      uint32_t* p = row(j) + x;
      // Setting alpha alone leaves the premultiplied colour as if laid over black: half erased
      // red, 0x80800000, becomes the dark red 0xFF800000.
      for (int i = 0; i < w; ++i) p[i] |= 0xFF000000u;
    }
  }
  markChanged();
}

// Runs the filter on a padded copy of the source area and then writes the result over this bitmap
// without blending. As the copy is finished before anything is written, source and destination may
// be the same bitmap.
void BitmapData::applyFilter(const BitmapDataPtr& source, const RectanglePtr& sourceRect,
                             const PointPtr& destPoint, const std::shared_ptr<BitmapFilter>& filter) {
  check();
  if (!source) throw Error("Parameter sourceBitmapData must be non-null");
  if (!sourceRect) throw Error("Parameter sourceRect must be non-null");
  if (!destPoint) throw Error("Parameter destPoint must be non-null");
  if (!filter) throw Error("Parameter filter must be non-null");
  source->check();
  int sx, sy, sw, sh;
  // An area with no pixels in the source is no error; nothing is changed.
  if (!source->clip(sourceRect, sx, sy, sw, sh)) return;
  if (!std::isfinite(destPoint->x) || !std::isfinite(destPoint->y)) return;
  FilterReach reach = filter->reach();
  // The reach is how far the filter spreads on each side: 100 pixels with 4 on the left and 4 on
  // the right need 108. The sums are 64-bit so that the size check below sees the true values.
  int64_t w = int64_t(sw) + reach.left + reach.right, h = int64_t(sh) + reach.top + reach.bottom;
  // No bigger than the largest bitmap: a script cannot ask for more memory this way than a
  // bitmap of its own would take.
  if (w * h > int64_t(MAX_SIZE) * MAX_SIZE || w > 32767 || h > 32767) {
    throw Error("applyFilter: the filtered area is too large");
  }
  ImageSurface buffer(static_cast<int>(w), static_cast<int>(h));
  cairo_surface_flush(source->surface_);
  for (int j = 0; j < sh; ++j) {
    // The source sits inset by the reach, with transparent margins around it for the filter to
    // spread into.
    std::memcpy(buffer.row(reach.top + j) + reach.left, source->row(sy + j) + sx, size_t(sw) * 4);
  }
  // The view counts its stride in pixels, while Cairo gives bytes, hence the division by 4.
  PixelView view{buffer.row(0), static_cast<int>(w), static_cast<int>(h),
                 cairo_image_surface_get_stride(buffer.s) / 4};
  filter->apply(view);
  // Where the buffer's top left lands, the reach taken off the destination point.
  double dx = std::round(std::clamp(destPoint->x, -1e9, 1e9)) - reach.left;
  // The destination point is where the unpadded source corner lands, so the buffer starts further
  // up by the top reach.
  double dy = std::round(std::clamp(destPoint->y, -1e9, 1e9)) - reach.top;
  // Cuts the buffer to this bitmap. With destination x 2 and a left reach of 4, dx is -2, so
  // writing starts at column 0 and reading at buffer column 2.
  int x0 = static_cast<int>(std::max(0.0, dx)), y0 = static_cast<int>(std::max(0.0, dy));
  int x1 = static_cast<int>(std::min(double(width_), dx + w));
  int y1 = static_cast<int>(std::min(double(height_), dy + h));
  if (x1 <= x0 || y1 <= y0) return;
  cairo_surface_flush(surface_);
  for (int y = y0; y < y1; ++y) {
    const uint32_t* from = buffer.row(y - static_cast<int>(dy)) + (x0 - static_cast<int>(dx));
    uint32_t* to = row(y) + x0;
    // The result is premultiplied, so forcing alpha on an opaque bitmap shows it as if over black.
    for (int x = 0; x < x1 - x0; ++x) to[x] = transparent_ ? from[x] : (from[x] | 0xFF000000u);
  }
  markChanged();
}

RectanglePtr BitmapData::generateFilterRect(const RectanglePtr& sourceRect,
                                            const std::shared_ptr<BitmapFilter>& filter) const {
  check();
  if (!sourceRect) throw Error("Parameter sourceRect must be non-null");
  if (!filter) throw Error("Parameter filter must be non-null");
  FilterReach r = filter->reach();
  // Grows the rectangle by the reach, without rounding or cutting it to the bitmap, so the corner
  // can be negative: 0, 0, 100, 50 with a reach of 4 all round gives -4, -4, 108, 58.
  return std::make_shared<Rectangle>(sourceRect->x - r.left, sourceRect->y - r.top,
                                     sourceRect->width + r.left + r.right,
                                     sourceRect->height + r.top + r.bottom);
}

void BitmapData::colorTransform(const RectanglePtr& r, const Value& transform) {
  check();
  ColorFactors factors(transform);
  if (!transparent_) {
    // An opaque bitmap keeps its alpha.
    factors.mul[3] = 1, factors.add[3] = 0;
    // Worked out again because a transform that touched nothing but alpha has just become one that
    // changes nothing.
    factors.identity =
        factors.identity || (factors.mul[0] == 1 && factors.mul[1] == 1 && factors.mul[2] == 1 &&
                             factors.add[0] == 0 && factors.add[1] == 0 && factors.add[2] == 0);
  }
  int x, y, w, h;
  // Leaving here does not raise the version, so a transform without effect causes no redraw.
  if (factors.identity || !clip(r, x, y, w, h)) return;
  cairo_surface_flush(surface_);
  for (int j = y; j < y + h; ++j) {
    uint32_t* p = row(j) + x;
    for (int i = 0; i < w; ++i) p[i] = factors.apply(p[i]);
  }
  markChanged();
}

void BitmapData::lock() {
  check();
  // Locks nest: each lock() needs its own unlock() before a held back invalidation goes out.
  ++locks_;
}

void BitmapData::unlock() {
  // A surplus unlock() is ignored, so the count cannot drop below zero. There is no check() here,
  // so a bitmap disposed while locked can still be unlocked.
  if (locks_ == 0) return;
  // However many changes were made under the lock, they cause one invalidation, and none if
  // nothing changed.
  if (--locks_ == 0 && changedWhileLocked_) {
    changedWhileLocked_ = false;
    invalidate();
  }
}

void BitmapData::scroll(int dx, int dy) {
  check();
  // Widened to 64 bits because the smallest int has no positive counterpart. A shift by the full
  // size or more leaves the bitmap as it is.
  if (std::abs(int64_t(dx)) >= width_ || std::abs(int64_t(dy)) >= height_ || (dx == 0 && dy == 0))
    return;
  cairo_surface_flush(surface_);
  int count = width_ - std::abs(dx);
  // With width 10, dx 3 moves 7 pixels from column 0 to 3, and dx -3 moves 7 from column 3 to 0.
  // The strip left behind keeps its old pixels.
  int from = std::max(0, -dx), to = std::max(0, dx);
  // Rows move in the order that reads each source row before it is overwritten.
  auto move = [&](int y) {
    uint32_t* r = row(y);
    // memmove, because with dy 0 a row is moved onto itself and the two ranges can overlap.
    std::memmove(row(y + dy) + to, r + from, size_t(count) * 4);
  };
  if (dy > 0) {
    // Moving down has to start at the bottom; from the top, a row would be overwritten before its
    // own turn to be read.
    for (int y = height_ - 1 - dy; y >= 0; --y) move(y);
  } else {
    for (int y = -dy; y < height_; ++y) move(y);
  }
  markChanged();
}

// Fills the area joined to (x, y) through sides, not corners, whose stored value equals the
// starting pixel's exactly.
void BitmapData::floodFill(int x, int y, uint32_t argb) {
  check();
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cairo_surface_flush(surface_);
  uint32_t target = row(y)[x], replacement = store(argb);
  // Needed for the loop to end: filled pixels would otherwise still match the target and be queued
  // again and again.
  if (target == replacement) return;
  // Span filling with an explicit stack: no recursion, whatever the area's shape.
  std::vector<std::pair<int, int>> seeds{{x, y}};
  while (!seeds.empty()) {
    auto [sx, sy] = seeds.back();
    seeds.pop_back();
    uint32_t* r = row(sy);
    // Another span may have filled this pixel after it was queued.
    if (r[sx] != target) continue;
    int left = sx, right = sx;
    while (left > 0 && r[left - 1] == target) --left;
    while (right < width_ - 1 && r[right + 1] == target) ++right;
    std::fill(r + left, r + right + 1, replacement);
    for (int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= height_) continue;
      const uint32_t* n = row(ny);
      for (int i = left; i <= right; ++i) {
        // Queues the first pixel of each matching run, not all of them. For matches at columns 2,
        // 3 and 5 under a span from 2 to 6 that is 2 and 5; the rest of a run, even beyond the
        // span, is found when its seed is taken up.
        if (n[i] == target && (i == left || n[i - 1] != target)) seeds.emplace_back(i, ny);
      }
    }
  }
  markChanged();
}

RectanglePtr BitmapData::getColorBoundsRect(uint32_t mask, uint32_t color, bool findColor) const {
  check();
  cairo_surface_flush(surface_);
  int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
  for (int y = 0; y < height_; ++y) {
    const uint32_t* p = row(y);
    for (int x = 0; x < width_; ++x) {
      // Compares straight colours under the mask. With findColor false the test is reversed: mask
      // 0xFF000000, colour 0 and false give the bounds of everything not fully transparent.
      if (((unpremultiply(p[x]) & mask) == (color & mask)) != findColor) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  // maxX is still -1 when no pixel qualified, and the answer is an empty rectangle.
  if (maxX < 0) return std::make_shared<Rectangle>();
  // The extremes are inclusive, hence the + 1: a single match at (3, 4) gives 3, 4, 1, 1.
  return std::make_shared<Rectangle>(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

// Gives four bytes per pixel, straight alpha, red, green, blue, row by row with no padding. The
// rows are as wide as the area left after clipping, and an area outside the bitmap gives an empty
// buffer.
BytesPtr BitmapData::getPixels(const RectanglePtr& r) const {
  check();
  auto out = std::make_shared<Bytes>();
  int x, y, w, h;
  if (!clip(r, x, y, w, h)) return out;
  cairo_surface_flush(surface_);
  auto& d = out->data();
  d.resize(size_t(w) * h * 4);
  size_t k = 0;
  for (int j = y; j < y + h; ++j) {
    const uint32_t* p = row(j) + x;
    for (int i = 0; i < w; ++i) {
      uint32_t u = unpremultiply(p[i]);
      d[k++] = u >> 24, d[k++] = (u >> 16) & 255, d[k++] = (u >> 8) & 255, d[k++] = u & 255;
    }
  }
  return out;
}

void BitmapData::setPixels(const RectanglePtr& r, const BytesPtr& bytes) {
  check();
  if (!bytes) throw Error("setPixels: the bytes must not be null");
  int x, y, w, h;
  if (!clip(r, x, y, w, h)) return;
  const auto& d = bytes->data();
  // Tested before the first write, so short input changes nothing. The count needed is for the
  // clipped area, the layout getPixels() gives for the same rectangle; surplus bytes are ignored.
  if (d.size() < size_t(w) * h * 4)
    throw Error("setPixels: " + std::to_string(d.size()) + " bytes are too few for " +
                std::to_string(w) + " x " + std::to_string(h) + " pixels");
  cairo_surface_flush(surface_);
  size_t k = 0;
  for (int j = y; j < y + h; ++j) {
    uint32_t* p = row(j) + x;
    for (int i = 0; i < w; ++i, k += 4) {
      p[i] = store((uint32_t(d[k]) << 24) | (uint32_t(d[k + 1]) << 16) | (uint32_t(d[k + 2]) << 8) |
                   d[k + 3]);
    }
  }
  markChanged();
}

// Writes part of the bitmap as a PNG or JPEG file in memory. The format is a name in any letter
// case, or an options object, where a quality that is not null selects JPEG; anything else means
// PNG.
BytesPtr BitmapData::encode(const RectanglePtr& r, const Value& format, int quality) const {
  check();
  bool jpeg = false;
  if (format.isString()) {
    std::string f = format.str();
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return std::tolower(c); });
    if (f == "jpg" || f == "jpeg") {
      jpeg = true;
    } else if (f != "png") {
      throw Error("encode: unsupported image format \"" + format.str() +
                  "\" (use \"png\" or \"jpg\")");
    }
  } else if (!format.isNull()) {
    // Encoder options: JPEG options carry a quality.
    Value q = getMember(format, "quality");
    if (!q.isNull()) {
      jpeg = true;
      // A quality in the options wins over the argument.
      quality = static_cast<int>(q.toInt());
    }
  }
  int x, y, w, h;
  // Unlike the pixel methods, which return quietly, this has to throw: there is no image without
  // pixels to hand back.
  if (!clip(r, x, y, w, h)) throw Error("encode: the rectangle holds no pixels of the bitmap");
  // Alpha is written just for a PNG of a transparent bitmap. Otherwise it is dropped and the
  // straight colour remains, so half transparent red comes out as full red and fully transparent
  // pixels as black.
  int comp = jpeg || !transparent_ ? 3 : 4;
  std::vector<uint8_t> pixels(size_t(w) * h * comp);
  cairo_surface_flush(surface_);
  size_t k = 0;
  for (int j = y; j < y + h; ++j) {
    const uint32_t* p = row(j) + x;
    for (int i = 0; i < w; ++i) {
      uint32_t u = unpremultiply(p[i]);
      pixels[k++] = (u >> 16) & 255, pixels[k++] = (u >> 8) & 255, pixels[k++] = u & 255;
      if (comp == 4) pixels[k++] = u >> 24;
    }
  }
  std::vector<uint8_t> out;
  // JPEG quality is held to 1 to 100, while the PNG writer needs the length of a row in bytes
  // instead. Both return 0 on failure.
  int ok = jpeg ? stbi_write_jpg_to_func(appendTo, &out, w, h, comp, pixels.data(),
                                         std::clamp(quality, 1, 100))
                : stbi_write_png_to_func(appendTo, &out, w, h, comp, pixels.data(), w * comp);
  if (!ok)
    throw Error(std::string("encode: could not write the ") + (jpeg ? "JPEG" : "PNG") + " image");
  return std::make_shared<Bytes>(std::move(out));
}

// Decodes an image file from memory into a new bitmap; null or empty input throws before the
// decoder is called.
BitmapDataPtr BitmapData::fromBytes(const BytesPtr& bytes) {
  if (!bytes || bytes->length() == 0) throw Error("fromBytes: no image bytes");
  ImageDecoder::Image image = ImageDecoder::decode(bytes->data().data(), bytes->length(), MAX_SIZE);
  int w = image.width, h = image.height, channels = image.channels;
  const unsigned char* rgba = image.rgba.get();
  bool alpha = false;
  // Looks at the alpha byte of each pixel, the fourth of every four, and stops at the first that
  // is not 255.
  for (size_t i = 3; i < size_t(w) * h * 4; i += 4) {
    if (rgba[i] != 255) {
      alpha = true;
      break;
    }
  }
  // The bitmap is transparent if a pixel needs it or if the image came with an alpha channel (2 or
  // 4 channels), even one that is 255 throughout.
  auto out = std::make_shared<BitmapData>(w, h, alpha || channels == 2 || channels == 4, 0);
  const unsigned char* p = rgba;
  for (int y = 0; y < h; ++y) {
    uint32_t* r = out->row(y);
    for (int x = 0; x < w; ++x, p += 4) {
      // Reorders the decoder's red, green, blue, alpha bytes into ARGB and premultiplies them
      // through store().
      r[x] = out->store((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) |
                        p[2]);
    }
  }
  // The rows were written directly, so Cairo has to be told before the bitmap is drawn.
  cairo_surface_mark_dirty(out->surface_);
  return out;
}

}  // namespace brindle::display
