/*
 * Draws the 95 characters from space to tilde with Cairo into one sheet and records where each
 * lies and how far it advances. The constructor does all of it, in order: measure the font, size
 * the cells, draw and record the glyphs, then copy the pixels into the bitmap behind the texture.
 * After that, glyph just looks up the stored table.
 */
#include "platform/engine3d/BitmapFont.h"

#include <cairo.h>

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& BitmapFont::staticClassInfo() {
  using F = BitmapFont;
  static const ClassInfo info = ClassBuilder<F>("brindle.engine3d.BitmapFont")
      .base<display::EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<F>(argOr<std::string>(a, 0, "DejaVu Sans"), argOr(a, 1, 32.0), argOr(a, 2, false));
      })
      .property("fontName", [](F& f) { return f.fontName; })
      .property("size", &F::size)
      .property("bold", [](F& f) { return f.bold; })
      .property("lineHeight", &F::lineHeight)
      .property("texture", [](F& f) { return f.texture(); })
      .build();
  return info;
}

BitmapFont::BitmapFont(const std::string& name, double size, bool bold) : fontName(name), bold(bold), size_(size) {
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  if (!(size >= 4 && size <= 256)) throw Error("BitmapFont: a size from 4 to 256 pixels expected");
  // Metrics first, on a scratch surface.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  cairo_select_font_face(cr, name.c_str(), CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  lineHeight_ = fe.height, ascent_ = fe.ascent;
  // A font height of 37.2 gives ceil(41.2) = 42 pixel cells and, at 16 by 6, a sheet of 672 by
  // 252.
  int cell = static_cast<int>(std::ceil(fe.height + 4));
  int columns = 16, rows = 6;
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  auto bitmap = std::make_shared<display::BitmapData>(columns * cell, rows * cell, true, 0);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns * cell, rows * cell);
  cr = cairo_create(target);
  cairo_select_font_face(cr, name.c_str(), CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  double W = columns * cell, H = rows * cell;
  for (int i = 0; i < 95; ++i) {
    char text[2] = {static_cast<char>(32 + i), 0};
    cairo_text_extents_t te;
    cairo_text_extents(cr, text, &te);
    // Cells fill row by row: "A" is code 65, so i is 33, which is column 1 of row 2.
    int cx = (i % columns) * cell, cy = (i / columns) * cell;
    // The pen sits so that the glyph's box starts 2 pixels into its cell.
    double penX = cx + 2 - te.x_bearing, penY = cy + 2 + fe.ascent;
    cairo_move_to(cr, penX, penY);
    cairo_show_text(cr, text);
    Glyph& g = glyphs_[i];
    g.advance = te.x_advance;
    g.yOffset = 0;
    // The box reaches to the advance or the ink's right edge, whichever is further, and stops at
    // the cell's edge so that its texture rectangle does not take in the next cell.
    g.width = std::min<double>(cell - 2, std::max(te.x_advance, te.width + te.x_bearing) + 1);
    g.height = fe.height;
    g.xOffset = te.x_bearing - 0;
    g.u0 = (cx + 2) / W, g.v0 = (cy + 2) / H;
    g.u1 = (cx + 2 + g.width) / W, g.v1 = (cy + 2 + g.height) / H;
  }
  // Cairo has to finish pending drawing before its pixels are read directly.
  cairo_surface_flush(target);
  // Cairo's pixels are premultiplied white: alpha is the coverage.
  const unsigned char* data = cairo_image_surface_get_data(target);
  int stride = cairo_image_surface_get_stride(target);
  for (int y = 0; y < rows * cell; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < columns * cell; ++x) {
      uint32_t a = row[x] >> 24;
      // Coverage goes into alpha alone and the colour is full white: a half-covered 0x80808080
      // becomes 0x80FFFFFF.
      bitmap->setPixel32(x, y, a << 24 | 0xFFFFFF);
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  texture_ = std::make_shared<BitmapTexture>(bitmap, true);
}

const BitmapFont::Glyph& BitmapFont::glyph(uint32_t code) const {
  // "?" is code 63, entry 31. Replacing codes outside 32 to 126 keeps the index within the 95
  // entries.
  if (code < 32 || code > 126) code = '?';
  return glyphs_[code - 32];
}

}  // namespace brindle::engine3d
