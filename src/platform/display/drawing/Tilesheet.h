#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

#include "core/Object.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/geom/Point.h"
#include "platform/display/geom/Rectangle.h"

namespace brindle::display {

class Graphics;

// Rectangles of one bitmap drawn many times over through Graphics.drawTiles: the fast way to
// draw many sprites. Tile data is a flat list of numbers, per tile: x, y, the tile id (absent
// with TILE_RECT or TILE_NO_ID), then by flag in this order: TILE_RECT the rectangle x, y,
// width, height (and with TILE_ORIGIN its centre point x, y), TILE_SCALE a scale,
// TILE_ROTATION an angle in radians (clockwise on screen, as DisplayObject rotation),
// TILE_TRANS_2x2 a, b, c, d (in place of scale and rotation), TILE_RGB red, green, blue
// multipliers, TILE_ALPHA an alpha.
class Tilesheet : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int TILE_SCALE = 1, TILE_ROTATION = 2, TILE_RGB = 4, TILE_ALPHA = 8,
                       TILE_TRANS_2x2 = 16, TILE_RECT = 32, TILE_ORIGIN = 64, TILE_NO_ID = 128;
  static constexpr int TILE_BLEND_NORMAL = 0, TILE_BLEND_ADD = 0x10000,
                       TILE_BLEND_MULTIPLY = 0x20000, TILE_BLEND_SCREEN = 0x40000;

  explicit Tilesheet(const BitmapDataPtr& bitmapData);
  ~Tilesheet() override;
  Tilesheet(const Tilesheet&) = delete;
  Tilesheet& operator=(const Tilesheet&) = delete;

  // Adds a tile; `centerPoint` (relative to the rectangle's corner) is the point placed at
  // the tile's x, y and turned around. Answers the tile's id.
  int addTileRect(const RectanglePtr& rect, const PointPtr& centerPoint = nullptr);
  void drawTiles(const std::shared_ptr<Graphics>& graphics, std::vector<double> tileData,
                 bool smooth = false, int flags = 0, int count = -1);
  int numTiles() const { return static_cast<int>(tiles_.size()); }
  RectanglePtr getTileRect(int id) const;
  PointPtr getTileCenter(int id) const;
  const BitmapDataPtr& bitmapData() const { return bitmap_; }

  // What Graphics needs of it. Tile data given to these holds whole tiles only.
  static size_t valuesPerTile(int flags);
  // Raises an error for a tile id or rectangle that the sheet cannot draw.
  void checkTiles(const std::vector<double>& data, int flags) const;
  Bounds tileBounds(const std::vector<double>& data, int flags) const;
  void renderTiles(cairo_t* cr, const std::vector<double>& data, bool smooth, int flags) const;
  bool hitTestTiles(const std::vector<double>& data, int flags, double x, double y) const;

 private:
  struct Tile {
    int x, y, width, height;  // within the bitmap
    double centerX, centerY;  // relative to (x, y)
  };
  // One tile of the data, placed: its source rectangle and the transform from tile pixels to
  // the owner's space.
  struct Placed {
    Tile tile;
    int id = -1;  // -1 for a rectangle given in the data
    cairo_matrix_t matrix;
    double red = 1, green = 1, blue = 1, alpha = 1;
    bool tinted = false;
  };
  bool place(const double* values, int flags, Placed& out) const;
  // A tile rectangle in whole pixels inside the bitmap; false when nothing of it is left.
  bool clipToBitmap(double x, double y, double w, double h, double cx, double cy, Tile& out) const;
  // A pattern over a copy of the tile's pixels, tinted by red, green and blue factors.
  cairo_pattern_t* copyOf(const Tile& tile, const double* tint) const;
  cairo_pattern_t* patternFor(size_t id) const;
  void releasePatterns() const;

  BitmapDataPtr bitmap_;
  std::vector<Tile> tiles_;
  // A pattern per tile over a copy of its pixels, made on first use and again once the
  // bitmap changed.
  mutable std::vector<cairo_pattern_t*> patterns_;
  mutable uint64_t patternVersion_ = 0;
};

using TilesheetPtr = std::shared_ptr<Tilesheet>;

}  // namespace brindle::display
