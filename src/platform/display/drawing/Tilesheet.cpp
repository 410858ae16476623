/*
 * Cuts a bitmap into numbered rectangles, and draws, measures and hit-tests batches of them
 * described by a flat list of doubles. A draw request is handed to the Graphics together with the
 * sheet itself. The checking, bounds, hit and rendering methods step through such a list in
 * records whose length depends on the flags. The last three share one decoder that turns a record
 * into a tile and a matrix, so that what is measured, hit and painted agrees. Plain tiles are
 * painted from cached pixel copies tied to the bitmap's version; tinted tiles and rectangles given
 * in the list are copied for each draw.
 */
#include "platform/display/drawing/Tilesheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/drawing/Graphics.h"

namespace brindle::display {

namespace {

// The determinant is tested for being finite as well as non-zero because NaN != 0 is true. A tile
// scale of 0 gives a determinant of 0 and is rejected.
bool invertible(const cairo_matrix_t& m) {
  double det = m.xx * m.yy - m.xy * m.yx;
  return det != 0 && std::isfinite(det) && std::isfinite(m.x0) && std::isfinite(m.y0);
}

// The first matching flag wins, so add takes precedence over multiply, and multiply over screen,
// when several are set.
cairo_operator_t blendOf(int flags) {
  if (flags & Tilesheet::TILE_BLEND_ADD) return CAIRO_OPERATOR_ADD;
  if (flags & Tilesheet::TILE_BLEND_MULTIPLY) return CAIRO_OPERATOR_MULTIPLY;
  if (flags & Tilesheet::TILE_BLEND_SCREEN) return CAIRO_OPERATOR_SCREEN;
  return CAIRO_OPERATOR_OVER;
}

}  // namespace

// clang-format off
const ClassInfo& Tilesheet::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Tilesheet>("brindle.display.Tilesheet")
      .constructor<BitmapDataPtr>()
      .property("numTiles", &Tilesheet::numTiles)
      .property("bitmapData", [](Tilesheet& t) { return t.bitmapData(); })
      .method("addTileRect", &Tilesheet::addTileRect)
      .method("drawTiles", [](Tilesheet& t, Args a) {
        t.drawTiles(arg<std::shared_ptr<Graphics>>(a, 0), arg<std::vector<double>>(a, 1),
                    arg<bool>(a, 2), arg<int>(a, 3),
                    arg<std::optional<int>>(a, 4).value_or(-1));
      })
      .method("getTileRect", &Tilesheet::getTileRect)
      .method("getTileCenter", &Tilesheet::getTileCenter)
      .staticField("TILE_SCALE", &Tilesheet::TILE_SCALE)
      .staticField("TILE_ROTATION", &Tilesheet::TILE_ROTATION)
      .staticField("TILE_RGB", &Tilesheet::TILE_RGB)
      .staticField("TILE_ALPHA", &Tilesheet::TILE_ALPHA)
      .staticField("TILE_TRANS_2x2", &Tilesheet::TILE_TRANS_2x2)
      .staticField("TILE_RECT", &Tilesheet::TILE_RECT)
      .staticField("TILE_ORIGIN", &Tilesheet::TILE_ORIGIN)
      .staticField("TILE_NO_ID", &Tilesheet::TILE_NO_ID)
      .staticField("TILE_BLEND_NORMAL", &Tilesheet::TILE_BLEND_NORMAL)
      .staticField("TILE_BLEND_ADD", &Tilesheet::TILE_BLEND_ADD)
      .staticField("TILE_BLEND_MULTIPLY", &Tilesheet::TILE_BLEND_MULTIPLY)
      .staticField("TILE_BLEND_SCREEN", &Tilesheet::TILE_BLEND_SCREEN)
      .build();
  return info;
}
// clang-format on

Tilesheet::Tilesheet(const BitmapDataPtr& bitmapData) : bitmap_(bitmapData) {
  // This test has to come before check(), which is called through the pointer.
  if (!bitmap_) throw Error("Tilesheet: the BitmapData must not be null");
  bitmap_->check();
}

Tilesheet::~Tilesheet() {
  releasePatterns();
}

// Slots are null for tiles not yet drawn or whose copy failed. Emptying the list makes patternFor
// build each copy again when it is next needed.
void Tilesheet::releasePatterns() const {
  for (cairo_pattern_t* p : patterns_) {
    if (p) cairo_pattern_destroy(p);
  }
  patterns_.clear();
}

// Rounds the two edges separately, then cuts them to the bitmap; returns false when no pixel is
// left. On a bitmap 100 wide, x = -4, w = 20 and cx = 10 become x = 0, width 16 and centerX = 10 -
// (0 - -4) = 6. Non-finite input returns before anything is written to `out`.
bool Tilesheet::clipToBitmap(double x, double y, double w, double h, double cx, double cy,
                             Tile& out) const {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
      !std::isfinite(cx) || !std::isfinite(cy))
    return false;
  // A disposed bitmap counts as 0 by 0, so every rectangle clips to nothing.
  double bw = bitmap_->disposed() ? 0 : bitmap_->width(),
         bh = bitmap_->disposed() ? 0 : bitmap_->height();
  double x0 = std::round(x), y0 = std::round(y);
  double cx0 = std::clamp(x0, 0.0, bw), cy0 = std::clamp(y0, 0.0, bh);
  double cx1 = std::clamp(std::round(x + w), 0.0, bw), cy1 = std::clamp(std::round(y + h), 0.0, bh);
  out.x = int(cx0), out.y = int(cy0);
  out.width = std::max(0, int(cx1 - cx0)), out.height = std::max(0, int(cy1 - cy0));
  // The centre stays on the same bitmap pixel when clipping moves the corner.
  out.centerX = cx - (cx0 - x0), out.centerY = cy - (cy0 - y0);
  return out.width > 0 && out.height > 0;
}

int Tilesheet::addTileRect(const RectanglePtr& rect, const PointPtr& centerPoint) {
  if (!rect) throw Error("addTileRect: the rectangle must not be null");
  double cx = centerPoint ? centerPoint->x : 0, cy = centerPoint ? centerPoint->y : 0;
  if (!std::isfinite(rect->x) || !std::isfinite(rect->y) || !std::isfinite(rect->width) ||
      !std::isfinite(rect->height) || !std::isfinite(cx) || !std::isfinite(cy))
    throw Error("addTileRect: the rectangle and centre must be finite numbers");
  Tile tile{};
  // A tile outside the bitmap keeps its id but draws nothing.
  clipToBitmap(rect->x, rect->y, rect->width, rect->height, cx, cy, tile);
  tiles_.push_back(tile);
  // The id is the tile's position in tiles_, so the order of calls decides the numbering.
  return numTiles() - 1;
}

// Gives the rectangle as rounded and clipped, not as it was passed in, or null for an unknown id.
// It is a new object, so changing it leaves the sheet alone.
RectanglePtr Tilesheet::getTileRect(int id) const {
  if (id < 0 || id >= numTiles()) return nullptr;
  const Tile& t = tiles_[size_t(id)];
  return std::make_shared<Rectangle>(t.x, t.y, t.width, t.height);
}

PointPtr Tilesheet::getTileCenter(int id) const {
  if (id < 0 || id >= numTiles()) return nullptr;
  const Tile& t = tiles_[size_t(id)];
  return std::make_shared<Point>(t.centerX, t.centerY);
}

void Tilesheet::drawTiles(const std::shared_ptr<Graphics>& graphics, std::vector<double> tileData,
                          bool smooth, int flags, int count) {
  if (!graphics) throw Error("drawTiles: the Graphics must not be null");
  // shared_from_this needs the sheet to be owned by a shared_ptr already; one on the stack would
  // throw here.
  graphics->drawTiles(std::static_pointer_cast<Tilesheet>(shared_from_this()), std::move(tileData),
                      smooth, flags, count);
}

// The record length must match the order in which place reads: x, y, then rectangle or id,
// transform, colour, alpha. TILE_SCALE with TILE_ALPHA gives 2 + 1 + 1 + 1 = 5. TILE_RECT
// overrides TILE_NO_ID, and TILE_TRANS_2x2 replaces scale and rotation.
size_t Tilesheet::valuesPerTile(int flags) {
  size_t n = 2;
  if (flags & TILE_RECT) {
    n += (flags & TILE_ORIGIN) ? 6 : 4;
  } else if (!(flags & TILE_NO_ID)) {
    n += 1;
  }
  if (flags & TILE_TRANS_2x2) {
    n += 4;
  } else {
    n += ((flags & TILE_SCALE) ? 1 : 0) + ((flags & TILE_ROTATION) ? 1 : 0);
  }
  if (flags & TILE_RGB) n += 3;
  if (flags & TILE_ALPHA) n += 1;
  return n;
}

void Tilesheet::checkTiles(const std::vector<double>& data, int flags) const {
  bitmap_->check();
  if (flags & TILE_RECT) return;  // rectangles are clipped to the bitmap as they are drawn
  size_t per = valuesPerTile(flags);
  // An incomplete record at the end of the list is ignored, as in the other loops over the data.
  for (size_t i = 0; i + per <= data.size(); i += per) {
    double id = (flags & TILE_NO_ID) ? 0 : data[i + 2];
    // Written as a negation so that NaN fails too. The test is on the double, before place
    // truncates it: 2.7 passes and draws tile 2, while -0.5 is refused rather than becoming 0.
    if (!(id >= 0 && id < numTiles()))
      throw Error("drawTiles: tile id " + formatFloat(id) + " is out of range (the sheet has " +
                  std::to_string(numTiles()) + " tiles)");
  }
}

// Decodes the record at `v`, which must hold valuesPerTile(flags) numbers. False means that the
// record is to be skipped, and `out` may then be only partly filled.
bool Tilesheet::place(const double* v, int flags, Placed& out) const {
  size_t i = 2;
  if (flags & TILE_RECT) {
    double cx = 0, cy = 0;
    if (flags & TILE_ORIGIN) cx = v[6], cy = v[7];
    if (!clipToBitmap(v[2], v[3], v[4], v[5], cx, cy, out.tile)) return false;
    // A negative id tells renderTiles that this tile has no slot in the pattern cache.
    out.id = -1;
    i = (flags & TILE_ORIGIN) ? 8 : 6;
  } else {
    out.id = (flags & TILE_NO_ID) ? 0 : static_cast<int>(v[2]);
    if (out.id < 0 || out.id >= numTiles()) return false;
    out.tile = tiles_[size_t(out.id)];
    if (out.tile.width == 0) return false;
    i = (flags & TILE_NO_ID) ? 2 : 3;
  }
  double a = 1, b = 0, c = 0, d = 1;
  if (flags & TILE_TRANS_2x2) {
    a = v[i], b = v[i + 1], c = v[i + 2], d = v[i + 3];
    i += 4;
  } else {
    double scale = (flags & TILE_SCALE) ? v[i++] : 1;
    double angle = (flags & TILE_ROTATION) ? v[i++] : 0;
    double cs = angle == 0 ? 1 : std::cos(angle), sn = angle == 0 ? 0 : std::sin(angle);
    a = scale * cs, b = scale * sn, c = -scale * sn, d = scale * cs;
  }
  out.tinted = false;
  out.red = out.green = out.blue = out.alpha = 1;
  if (flags & TILE_RGB) {
    out.red = v[i], out.green = v[i + 1], out.blue = v[i + 2];
    i += 3;
    out.tinted = out.red != 1 || out.green != 1 || out.blue != 1;
  }
  if (flags & TILE_ALPHA) out.alpha = v[i];
  const Tile& t = out.tile;
  // The translation puts the tile's centre at the record's x and y. With scale 2, centre (8, 8)
  // and position (100, 50), the origin is (84, 34), and the centre maps back to 2 * 8 + 84 = 100.
  cairo_matrix_init(&out.matrix, a, b, c, d, v[0] - (a * t.centerX + c * t.centerY),
                    v[1] - (b * t.centerX + d * t.centerY));
  // A NaN alpha would slip past the alpha <= 0 test in renderTiles, and a NaN tint cannot be
  // converted to the integer factors in copyOf.
  for (double x : {out.red, out.green, out.blue, out.alpha}) {
    if (!std::isfinite(x)) return false;
  }
  return invertible(out.matrix);
}

// All four corners are transformed, since a turned tile may reach furthest at any of them. Fully
// transparent tiles count as well.
Bounds Tilesheet::tileBounds(const std::vector<double>& data, int flags) const {
  Bounds b;
  size_t per = valuesPerTile(flags);
  Placed p;
  for (size_t i = 0; i + per <= data.size(); i += per) {
    if (!place(&data[i], flags, p)) continue;
    for (double x : {0.0, double(p.tile.width)}) {
      for (double y : {0.0, double(p.tile.height)}) {
        double px = x, py = y;
        cairo_matrix_transform_point(&p.matrix, &px, &py);
        b.add(px, py);
      }
    }
  }
  return b;
}

// Takes the point back into tile pixels through the inverse matrix and tests the rectangle there,
// whatever the pixels' alpha. The right and bottom edges are excluded, so x = 16 misses a tile 16
// wide.
bool Tilesheet::hitTestTiles(const std::vector<double>& data, int flags, double x, double y) const {
  size_t per = valuesPerTile(flags);
  Placed p;
  for (size_t i = 0; i + per <= data.size(); i += per) {
    if (!place(&data[i], flags, p) || cairo_matrix_invert(&p.matrix) != CAIRO_STATUS_SUCCESS)
      continue;
    double px = x, py = y;
    cairo_matrix_transform_point(&p.matrix, &px, &py);
    if (px >= 0 && py >= 0 && px < p.tile.width && py < p.tile.height) return true;
  }
  return false;
}

// Returns a pattern that the caller must destroy or keep, or null when the surface cannot be made.
// A null `tint` copies the pixels unchanged.
cairo_pattern_t* Tilesheet::copyOf(const Tile& t, const double* tint) const {
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.width, t.height);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  cairo_surface_t* surface = bitmap_->surface();
  // Cairo must finish any pending drawing before the pixels are read directly.
  cairo_surface_flush(surface);
  const unsigned char* src = cairo_image_surface_get_data(surface);
  int srcStride = cairo_image_surface_get_stride(surface);
  unsigned char* dst = cairo_image_surface_get_data(copy);
  int dstStride = cairo_image_surface_get_stride(copy);
  for (int y = 0; y < t.height; ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(src + size_t(t.y + y) * srcStride) + t.x;
    auto* o = reinterpret_cast<uint32_t*>(dst + size_t(y) * dstStride);
    if (!tint) {
      std::memcpy(o, s, size_t(t.width) * 4);
      continue;
    }
    // Premultiplied channels scale like their unpremultiplied values: each is multiplied as
    // it is stored.
    uint32_t k[3];
    // Factors run from 0 to 256 so that the shift by 8 keeps full strength exact: 255 * 256 >> 8
    // is 255, and a tint of 0.5 turns 200 into 200 * 128 >> 8 = 100. Tints above 1 do not
    // brighten.
    for (int i = 0; i < 3; ++i) k[i] = uint32_t(std::clamp(tint[i], 0.0, 1.0) * 256);
    for (int x = 0; x < t.width; ++x) {
      uint32_t px = s[x];
      o[x] = (px & 0xFF000000u) | ((((px >> 16) & 255) * k[0] >> 8) << 16) |
             ((((px >> 8) & 255) * k[1] >> 8) << 8) | ((px & 255) * k[2] >> 8);
    }
  }
  cairo_surface_mark_dirty(copy);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(copy);
  // The pattern holds its own reference to the surface, so this gives up only the local one.
  cairo_surface_destroy(copy);
  return pattern;
}

cairo_pattern_t* Tilesheet::patternFor(size_t id) const {
  // A changed version means the cached pixels are out of date, so all the copies are dropped
  // together.
  if (patternVersion_ != bitmap_->version()) {
    releasePatterns();
    patternVersion_ = bitmap_->version();
  }
  // Tiles may have been added since the last draw; existing slots keep their patterns.
  if (patterns_.size() < tiles_.size()) patterns_.resize(tiles_.size(), nullptr);
  if (!patterns_[id]) patterns_[id] = copyOf(tiles_[id], nullptr);
  return patterns_[id];
}

void Tilesheet::renderTiles(cairo_t* cr, const std::vector<double>& data, bool smooth,
                            int flags) const {
  if (bitmap_->disposed()) {
    releasePatterns();
    return;
  }
  size_t per = valuesPerTile(flags);
  cairo_filter_t filter = smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST;
  cairo_save(cr);
  cairo_set_operator(cr, blendOf(flags));
  cairo_matrix_t base;
  cairo_get_matrix(cr, &base);
  Placed p;
  for (size_t i = 0; i + per <= data.size(); i += per) {
    if (!place(&data[i], flags, p) || p.alpha <= 0) continue;
    cairo_matrix_t m;
    // The tile's matrix applies first, then the one in force on entry. Starting from `base` each
    // time keeps one tile's transform from carrying over to the next.
    cairo_matrix_multiply(&m, &p.matrix, &base);
    if (!invertible(m)) continue;  // Cairo would refuse it and fail the whole frame
    cairo_set_matrix(cr, &m);
    const Tile& t = p.tile;
    // Tiles draw from copies of their pixels: a standalone image lets Cairo use its fast
    // paths where a view into the sheet, sampled near its edges when turned or scaled, would not.
    bool own = p.tinted || p.id < 0;
    double tint[3] = {p.red, p.green, p.blue};
    cairo_pattern_t* pattern =
        own ? copyOf(t, p.tinted ? tint : nullptr) : patternFor(size_t(p.id));
    if (!pattern) continue;
    // Set on every draw because a cached pattern may last have been used with the other smoothing.
    cairo_pattern_set_filter(pattern, filter);
    cairo_set_source(cr, pattern);
    if (p.alpha < 1) {
      cairo_paint_with_alpha(cr, p.alpha);
    } else {
      cairo_paint(cr);
    }
    // Cached patterns belong to patterns_ and must not be destroyed here; the context keeps its
    // own reference to its current source.
    if (own) cairo_pattern_destroy(pattern);
  }
  cairo_restore(cr);
}

}  // namespace brindle::display
