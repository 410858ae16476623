/*
 * Records vector drawing calls as a list of finished parts, and replays, measures and hit tests
 * that list with Cairo. Path calls append to an open fill path and an open line path. A change of
 * line style closes the line path, and ending or replacing a fill closes both, with the fill
 * placed beneath the lines drawn over it. Rendering, bounds and hit tests go through the finished
 * parts and then whatever is still open, so a drawing shows without an explicit end. Changes to
 * the drawing end in `changed`, which drops the cached bounds and raises the version.
 */
#include "platform/display/drawing/Graphics.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/drawing/GraphicsBitmapFill.h"
#include "platform/display/drawing/GraphicsEndFill.h"
#include "platform/display/drawing/GraphicsGradientFill.h"
#include "platform/display/drawing/GraphicsPath.h"
#include "platform/display/drawing/GraphicsSolidFill.h"
#include "platform/display/drawing/GraphicsStroke.h"
#include "platform/display/window/Lib.h"
#include "platform/display/drawing/Tilesheet.h"

namespace brindle::display {

namespace {

// Half the side of the square that a gradient box maps onto, in gradient space.
constexpr double kGradientHalf = 819.2;
// Control point distance of a cubic quarter circle of radius 1.
constexpr double kKappa = 0.5522847498307936;

// The fallback steps in when the optional is empty, so a 0 or false that `arg` returns is kept.
template <class T>
T argOr(Args a, size_t i, T fallback) {
  return arg<std::optional<T>>(a, i).value_or(fallback);
}

// An empty name counts as one not given and takes the fallback.
std::string nameArg(Args a, size_t i, const char* fallback) {
  std::string s = arg<std::string>(a, i);
  return s.empty() ? fallback : s;
}

// Guards the path calls: one NaN or infinity among the values makes the caller drop the whole
// call.
bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Tells whether `m` can be inverted, which the paints need. A scale of 2 by 3 has the determinant
// 6 and passes; a scale of 0 by 3 has 0 and fails.
bool usable(const Matrix& m) {
  return finite({m.a, m.b, m.c, m.d, m.tx, m.ty}) && m.a * m.d - m.b * m.c != 0;
}

// Hands out a copy, so that later changes to the caller's matrix do not reach a paint made from
// it.
std::optional<Matrix> matrixArg(Args a, size_t i) {
  if (auto m = arg<MatrixPtr>(a, i)) return Matrix(*m);
  return std::nullopt;
}

// Clamps to 0..1: 1.5 becomes 1 and -0.2 becomes 0. NaN and infinities count as opaque.
double unitAlpha(double alpha) {
  return std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
}

// Takes 0xRRGGBB and ignores the bits above; opacity comes from `alpha` alone. 0xFF8000 gives r =
// 1, g = 128 / 255 = 0.502 and b = 0.
Graphics::Paint solid(uint32_t color, double alpha) {
  Graphics::Paint p;
  p.r = ((color >> 16) & 255) / 255.0;
  p.g = ((color >> 8) & 255) / 255.0;
  p.b = (color & 255) / 255.0;
  p.a = unitAlpha(alpha);
  return p;
}

// Looks a name up in `table`, matching case. The first entry doubles as the default for an empty
// name, so the order of a table matters. An unknown name throws, and callers therefore pick their
// names before they change the drawing.
template <class T>
T pick(const std::string& value, const char* what,
       std::initializer_list<std::pair<const char*, T>> table) {
  if (value.empty()) return table.begin()->second;
  std::vector<const char*> all;
  for (const auto& [name, v] : table) {
    if (value == name) return v;
    all.push_back(name);
  }
  std::string list;
  for (size_t i = 0; i < all.size(); ++i) {
    // Joins the names for the message: three of them read "pad", "reflect" or "repeat", each in
    // quotes.
    list += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ");
    list += '"' + std::string(all[i]) + '"';
  }
  throw Error("Invalid " + std::string(what) + " \"" + value + "\" (use " + list + ")");
}

// The sRGB transfer curve, from a stored component to linear light: 0.5 becomes about 0.214.
// `toSrgb` is its inverse, and both work on 0..1.
double toLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double toSrgb(double c) {
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// Builds the paint in gradient space, a square from -819.2 to 819.2, and lets the matrix place it
// in the drawing. The three names are looked up first, so a bad one throws even when there are no
// stops.
Graphics::Paint gradientPaint(const Graphics::Gradient& g) {
  bool radial = pick<bool>(g.type, "gradient type", {{"linear", false}, {"radial", true}});
  cairo_extend_t extend = pick<cairo_extend_t>(g.spreadMethod, "spread method",
                                               {{"pad", CAIRO_EXTEND_PAD},
                                                {"reflect", CAIRO_EXTEND_REFLECT},
                                                {"repeat", CAIRO_EXTEND_REPEAT}});
  bool linearLight = pick<bool>(g.interpolationMethod, "interpolation method",
                                {{"rgb", false}, {"linearRGB", true}});
  // The shortest of the three lists sets the number of stops; surplus entries in the others are
  // ignored.
  size_t n = std::min({g.colors.size(), g.alphas.size(), g.ratios.size()});
  Graphics::Paint p;
  if (n == 0) {
    p.a = 0;  // nothing to show, but still an area for hit tests
    return p;
  }
  struct Stop {
    double offset;
    Graphics::Paint color;
  };
  std::vector<Stop> stops;
  double last = 0;
  for (size_t i = 0; i < n; ++i) {
    // Ratios run from 0 to 255, and a non-finite one counts as 0. Ratios of 0, 200 and 100 give
    // the offsets 0, 0.784 and 0.784, since `last` does not go down.
    double ratio = std::isfinite(g.ratios[i]) ? std::clamp(g.ratios[i], 0.0, 255.0) : 0.0;
    last = std::max(last, ratio / 255.0);  // stops out of order keep to the order of their index
    stops.push_back({last, solid(g.colors[i], g.alphas[i])});
  }
  Matrix m = g.matrix.value_or(Matrix());
  if (!usable(m)) return stops.back().color;  // a collapsed box shows its last colour

  // Keeps the focus inside the outer circle, whose radius is 1 in this measure. A ratio of 0.5
  // puts it at x = 409.6.
  double focal =
      std::isfinite(g.focalPointRatio) ? std::clamp(g.focalPointRatio, -0.999, 0.999) : 0;
  // The radial gradient grows from a point at the focus to the full circle around the origin; the
  // linear one runs along x across the whole square.
  cairo_pattern_t* pattern =
      radial ? cairo_pattern_create_radial(focal * kGradientHalf, 0, 0, 0, 0, kGradientHalf)
             : cairo_pattern_create_linear(-kGradientHalf, 0, kGradientHalf, 0);
  auto add = [pattern](double offset, const Graphics::Paint& c) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, c.r, c.g, c.b, c.a);
  };
  for (size_t i = 0; i < stops.size(); ++i) {
    if (linearLight && i > 0) {
      // Cairo blends stops in sRGB; stops in between follow the blend in linear light.
      const Stop& a = stops[i - 1];
      const Stop& b = stops[i];
      constexpr int steps = 8;
      // Seven extra stops go between each pair. From black to white, the one at k = 4 has the
      // linear value 0.5, which is stored as about 0.735 instead of the 0.5 of a plain blend.
      for (int k = 1; k < steps; ++k) {
        double t = double(k) / steps;
        auto mix = [t](double x, double y) {
          return toSrgb(toLinear(x) + (toLinear(y) - toLinear(x)) * t);
        };
        Graphics::Paint c;
        c.r = mix(a.color.r, b.color.r), c.g = mix(a.color.g, b.color.g),
        c.b = mix(a.color.b, b.color.b);
        // Alpha is not a light value, so it blends linearly without the transfer curve.
        c.a = a.color.a + (b.color.a - a.color.a) * t;
        add(a.offset + (b.offset - a.offset) * t, c);
      }
    }
    add(stops[i].offset, stops[i].color);
  }
  cairo_pattern_set_extend(pattern, extend);
  // A Cairo pattern matrix leads from the drawing to the pattern, the opposite way to the
  // gradient's matrix, so the inverse is set. `usable` has ruled out a zero determinant by now.
  m.invert();
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.a, m.b, m.c, m.d, m.tx, m.ty);
  cairo_pattern_set_matrix(pattern, &cm);
  if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
    // A box too thin for Cairo to invert its matrix: its last colour, as when it collapses.
    cairo_pattern_destroy(pattern);
    return stops.back().color;
  }
  p.kind = Graphics::Paint::Kind::Gradient;
  // Copies of the paint share this one pattern, and the last of them to go destroys it.
  p.gradient = std::shared_ptr<cairo_pattern_t>(pattern, cairo_pattern_destroy);
  return p;
}

// Keeps a reference to the bitmap rather than its pixels, so a later render shows what the bitmap
// holds then. A null or disposed bitmap throws here, before the callers touch the drawing.
Graphics::Paint bitmapPaint(const BitmapDataPtr& bitmap, const std::optional<Matrix>& matrix,
                            bool repeat, bool smooth) {
  if (!bitmap) throw Error("A bitmap fill needs a BitmapData, not null");
  bitmap->check();
  Matrix m = matrix.value_or(Matrix());
  Graphics::Paint p;
  // A collapsed matrix gives an invisible paint instead of an error. The path drawn with it still
  // counts for bounds and hit tests.
  if (!usable(m)) {
    p.a = 0;
    return p;
  }
  m.invert();
  p.kind = Graphics::Paint::Kind::Bitmap;
  p.bitmap = bitmap;
  cairo_matrix_init(&p.toBitmap, m.a, m.b, m.c, m.d, m.tx, m.ty);
  p.repeat = repeat;
  p.smooth = smooth;
  return p;
}

// Makes `paint` the source of `cr`; false when it would draw nothing.
bool setSource(cairo_t* cr, const Graphics::Paint& paint) {
  switch (paint.kind) {
    case Graphics::Paint::Kind::Solid:
      // A fully transparent colour is reported as nothing to draw, which spares the caller
      // building the path.
      if (paint.a <= 0) return false;
      cairo_set_source_rgba(cr, paint.r, paint.g, paint.b, paint.a);
      return true;
    case Graphics::Paint::Kind::Gradient:
      cairo_set_source(cr, paint.gradient.get());
      return true;
    case Graphics::Paint::Kind::Bitmap: {
      // The bitmap may have been disposed after the fill was recorded, so this is checked again at
      // each draw.
      if (!paint.bitmap || paint.bitmap->disposed()) return false;
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(paint.bitmap->surface());
      cairo_pattern_set_matrix(pattern, &paint.toBitmap);
      cairo_pattern_set_extend(pattern, paint.repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(pattern,
                               paint.smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
      // A pattern in error would put the whole frame in error: such a fill draws nothing.
      bool ok = cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS;
      if (ok) cairo_set_source(cr, pattern);
      // The context holds its own reference once the source is set, so this one is given up in
      // either case.
      cairo_pattern_destroy(pattern);
      return ok;
    }
  }
  return false;
}

// Lends the vector to Cairo without copying it. The const_cast is sound because
// `cairo_append_path` just reads the data. The points go through the transform in force at this
// moment, which `strokePath` relies on.
void appendPath(cairo_t* cr, const std::vector<cairo_path_data_t>& data) {
  if (data.empty()) return;
  cairo_path_t path{CAIRO_STATUS_SUCCESS, const_cast<cairo_path_data_t*>(data.data()),
                    static_cast<int>(data.size())};
  cairo_append_path(cr, &path);
}

// The path mapped through `m` with every point on the pixel grid: on pixel centres for odd
// line widths, on pixel edges for even ones, so that lines come out crisp.
std::vector<cairo_path_data_t> snapped(const std::vector<cairo_path_data_t>& data,
                                       const cairo_matrix_t& m, double width) {
  // With a width of 1 the offset is 0.5, and x = 10.3 moves to floor(10.3) + 0.5 = 10.5. With a
  // width of 2 the offset is 0, and it moves to floor(10.8) = 10.
  double offset = std::lround(width) % 2 == 1 ? 0.5 : 0.0;
  std::vector<cairo_path_data_t> out = data;
  // The header's length counts the header itself, so the points sit at 1 to length - 1. A close
  // has length 1 and so no points to move.
  for (size_t i = 0; i < out.size(); i += out[i].header.length) {
    for (int k = 1; k < out[i].header.length; ++k) {
      auto& pt = out[i + k].point;
      cairo_matrix_transform_point(&m, &pt.x, &pt.y);
      pt.x = std::floor(pt.x - offset + 0.5) + offset;
      pt.y = std::floor(pt.y - offset + 0.5) + offset;
    }
  }
  return out;
}

// Starts from an empty path, so that nothing left on the context is filled along with this one.
void fillPath(cairo_t* cr, const std::vector<cairo_path_data_t>& path, const Graphics::Paint& paint,
              cairo_fill_rule_t rule) {
  cairo_new_path(cr);
  if (!setSource(cr, paint)) return;
  appendPath(cr, path);
  cairo_set_fill_rule(cr, rule);
  cairo_fill(cr);
}

// Strokes in one of two ways: with the pen under the current transform, or with a pen measured in
// device pixels. The save and restore keep the line settings and any change of transform from
// reaching the next part.
void strokePath(cairo_t* cr, const std::vector<cairo_path_data_t>& path,
                const Graphics::LineStyle& style) {
  cairo_save(cr);
  cairo_new_path(cr);
  // The source has to be set before the transform is undone below: Cairo ties a pattern to the
  // user space in force when it is set, and a gradient or bitmap would otherwise lose its place.
  if (!setSource(cr, style.paint)) {
    cairo_restore(cr);
    return;
  }
  cairo_set_line_cap(cr, style.cap);
  cairo_set_line_join(cr, style.join);
  cairo_set_miter_limit(cr, style.miterLimit);
  double t = style.thickness;
  using Mode = Graphics::ScaleMode;
  // In the plain case Cairo scales the pen with the drawing, so an uneven scale also makes the
  // line uneven.
  if (t > 0 && style.scaleMode == Mode::Normal && !style.pixelHinting) {
    appendPath(cr, path);
    cairo_set_line_width(cr, t);
  } else {
    // The width is set in pixels: the line is stroked with the transform undone, the path
    // having been mapped when it was appended.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    double width = 1;  // a hairline
    if (t > 0) {
      switch (style.scaleMode) {
        case Mode::Normal:
          // The square root of the area scale. A thickness of 3 under a scale of 2 by 8 gives 3 *
          // sqrt(16) = 12 pixels. This case is reached just with pixel hinting, as the plain one
          // was handled above.
          width = t * std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
          break;
        case Mode::None:
          width = t;
          break;
        case Mode::Vertical:
          // Takes the length of the transformed x unit, so vertical scaling leaves the width
          // alone. Under a scale of 2 by 8 a thickness of 3 gives 6 pixels here, and 24 in the
          // horizontal mode, which takes the y unit.
          width = t * std::hypot(ctm.xx, ctm.yx);
          break;
        case Mode::Horizontal:
          width = t * std::hypot(ctm.xy, ctm.yy);
          break;
      }
    }
    // The order differs between the branches. `snapped` has already mapped its points, so the
    // transform is undone before they are appended; the other path is mapped by appending it, so
    // the transform is undone afterwards. Swapped, the points would be mapped twice or not at all.
    if (style.pixelHinting) {
      cairo_identity_matrix(cr);
      appendPath(cr, snapped(path, ctm, width));
    } else {
      appendPath(cr, path);
      cairo_identity_matrix(cr);
    }
    // Set in both pixel cases under the identity transform, so that one unit is one pixel.
    cairo_set_line_width(cr, width);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Extends `b` by the box of `data`, grown by `pad` on every side. A point that only moves the
// pen adds nothing.
void addExtents(Bounds& b, const std::vector<cairo_path_data_t>& data, double pad) {
  // The path gets a box of its own first, so that `pad` grows this path's box and not what `b`
  // already holds.
  Bounds box;
  double cx = 0, cy = 0, startX = 0, startY = 0;
  bool moved = false;
  // Adds the pending start point once something is drawn from it; until then a move leaves no
  // trace in the box.
  auto visit = [&] {
    if (moved) box.add(cx, cy), moved = false;
  };
  for (size_t i = 0; i < data.size(); i += data[i].header.length) {
    const cairo_path_data_t* d = &data[i];
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        cx = startX = d[1].point.x, cy = startY = d[1].point.y;
        moved = true;
        break;
      case CAIRO_PATH_LINE_TO:
        visit();
        cx = d[1].point.x, cy = d[1].point.y;
        box.add(cx, cy);
        break;
      case CAIRO_PATH_CURVE_TO: {
        visit();
        double px[4] = {cx, d[1].point.x, d[2].point.x, d[3].point.x};
        double py[4] = {cy, d[1].point.y, d[2].point.y, d[3].point.y};
        auto at = [](const double* p, double t) {
          double u = 1 - t;
          return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
        };
        // The curve's extremes are where a coordinate's derivative is zero.
        for (const double* p : {px, py}) {
          // The derivative divided by 3 is qa t² + qb t + qc. For the coordinates 0, 10, 10, 0
          // this gives qa = 0, qb = -20 and qc = 10, so the extreme is at t = 0.5 with the value
          // 7.5, well short of the control points.
          double qa = -p[0] + 3 * p[1] - 3 * p[2] + p[3], qb = 2 * (p[0] - 2 * p[1] + p[2]),
                 qc = p[1] - p[0];
          double roots[2];
          int count = 0;
          // With next to no square term the quadratic formula would divide by almost zero, so the
          // linear equation is solved instead. If qb vanishes too, the coordinate has no turning
          // point to add.
          if (std::abs(qa) < 1e-12) {
            if (std::abs(qb) > 1e-12) roots[count++] = -qc / qb;
          } else {
            double disc = qb * qb - 4 * qa * qc;
            if (disc >= 0) {
              double s = std::sqrt(disc);
              roots[count++] = (-qb + s) / (2 * qa);
              roots[count++] = (-qb - s) / (2 * qa);
            }
          }
          for (int k = 0; k < count; ++k) {
            // Roots outside 0..1 lie beyond the drawn piece, and the two ends are added
            // separately. The whole point is added although one coordinate is extreme: it lies on
            // the curve, so it cannot make the box too large.
            if (roots[k] > 0 && roots[k] < 1) box.add(at(px, roots[k]), at(py, roots[k]));
          }
        }
        cx = px[3], cy = py[3];
        box.add(cx, cy);
        break;
      }
      case CAIRO_PATH_CLOSE_PATH:
        // Closing puts the pen back at the start of the subpath, where a curve that follows
        // without a move begins.
        cx = startX, cy = startY;
        break;
    }
  }
  // Leaves before padding, so a path of bare moves does not turn into a box of the line's width.
  if (box.empty()) return;
  box.minX -= pad, box.minY -= pad, box.maxX += pad, box.maxY += pad;
  b.add(box);
}

// The stage quality's anti-aliasing, as Flash has it: none when low, a 4 by 4 grid when medium
// or high (Cairo's fast mode), the finest when best.
cairo_antialias_t antialiasOf(const std::string& quality) {
  std::string q = quality;
  // The quality is matched without regard to case. The unsigned parameter matters because
  // `tolower` is undefined for negative char values.
  std::transform(q.begin(), q.end(), q.begin(), [](unsigned char c) { return std::tolower(c); });
  if (q == "low") return CAIRO_ANTIALIAS_NONE;
  if (q == "medium" || q == "high") return CAIRO_ANTIALIAS_FAST;
  return CAIRO_ANTIALIAS_DEFAULT;
}

// A context on a one-pixel surface for geometric questions (in fill, on a stroke).
cairo_t* scratch() {
  struct Scratch {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Scratch() {
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  };
  // Each thread keeps one context for its lifetime, which saves creating a surface for each hit
  // test.
  thread_local Scratch s;
  // Path and transform are reset on each call, but line settings and fill rule stay as the last
  // user left them, so callers set those they depend on.
  cairo_new_path(s.cr);
  cairo_identity_matrix(s.cr);
  return s.cr;
}

// Twice the signed area of the triangle of points i, j and k, where `v` holds x, y pairs. (0,0),
// (1,0), (0,1) gives 1, and swapping two of the points turns the sign.
double cross(const double* v, int i, int j, int k) {
  return (v[2 * j] - v[2 * i]) * (v[2 * k + 1] - v[2 * i + 1]) -
         (v[2 * j + 1] - v[2 * i + 1]) * (v[2 * k] - v[2 * i]);
}

}  // namespace

// clang-format off
const ClassInfo& Graphics::staticClassInfo() {
  // Shared by the fill and the line gradient, so that both take their arguments in the same order.
  auto gradientArgs = [](Args a) {
    Gradient g;
    g.type = nameArg(a, 0, "linear");
    g.colors = arg<std::vector<uint32_t>>(a, 1);
    g.alphas = arg<std::vector<double>>(a, 2);
    g.ratios = arg<std::vector<double>>(a, 3);
    g.matrix = matrixArg(a, 4);
    g.spreadMethod = nameArg(a, 5, "pad");
    g.interpolationMethod = nameArg(a, 6, "rgb");
    g.focalPointRatio = arg<double>(a, 7);
    return g;
  };
  // Built once, on the first call. The handlers hold `gradientArgs` by copy, because they outlive
  // this call's locals.
  static const ClassInfo info = ClassBuilder<Graphics>("brindle.display.Graphics")
      .constructor<>()
      .method("clear", &Graphics::clear)
      .method("beginFill", [](Graphics& g, Args a) {
        g.beginFill(arg<uint32_t>(a, 0), argOr(a, 1, 1.0));
      })
      .method("beginGradientFill", [gradientArgs](Graphics& g, Args a) {
        g.beginGradientFill(gradientArgs(a));
      })
      .method("beginBitmapFill", [](Graphics& g, Args a) {
        g.beginBitmapFill(arg<BitmapDataPtr>(a, 0), matrixArg(a, 1), argOr(a, 2, true),
                          arg<bool>(a, 3));
      })
      .method("endFill", &Graphics::endFill)
      .method("lineStyle", [](Graphics& g, Args a) {
        // An empty thickness is passed on as such and turns the line off, unlike 0, which asks for
        // a hairline.
        g.lineStyle(arg<std::optional<double>>(a, 0), arg<uint32_t>(a, 1), argOr(a, 2, 1.0),
                    arg<bool>(a, 3), nameArg(a, 4, "normal"), nameArg(a, 5, "round"),
                    nameArg(a, 6, "round"), argOr(a, 7, 3.0));
      })
      .method("lineGradientStyle", [gradientArgs](Graphics& g, Args a) {
        g.lineGradientStyle(gradientArgs(a));
      })
      .method("lineBitmapStyle", [](Graphics& g, Args a) {
        g.lineBitmapStyle(arg<BitmapDataPtr>(a, 0), matrixArg(a, 1), argOr(a, 2, true),
                          arg<bool>(a, 3));
      })
      .method("moveTo", &Graphics::moveTo)
      .method("lineTo", &Graphics::lineTo)
      .method("curveTo", &Graphics::curveTo)
      .method("cubicCurveTo", &Graphics::cubicCurveTo)
      .method("drawRect", &Graphics::drawRect)
      .method("drawRoundRect", &Graphics::drawRoundRect)
      .method("drawCircle", &Graphics::drawCircle)
      .method("drawEllipse", &Graphics::drawEllipse)
      .method("drawPath", [](Graphics& g, Args a) {
        g.drawPath(arg<std::vector<int>>(a, 0), arg<std::vector<double>>(a, 1),
                   nameArg(a, 2, "evenOdd"));
      })
      .method("drawTriangles", [](Graphics& g, Args a) {
        g.drawTriangles(arg<std::vector<double>>(a, 0), arg<std::vector<int>>(a, 1),
                        arg<std::vector<double>>(a, 2), nameArg(a, 3, "none"));
      })
      .method("drawTiles", [](Graphics& g, Args a) {
        // A count left out becomes -1, which `drawTiles` takes as all the tiles in the data.
        g.drawTiles(arg<TilesheetPtr>(a, 0), arg<std::vector<double>>(a, 1), arg<bool>(a, 2),
                    arg<int>(a, 3), argOr(a, 4, -1));
      })
      .method("drawGraphicsData", [](Graphics& g, Args a) {
        g.drawGraphicsData(arg<std::vector<Value>>(a, 0));
      })
      .method("copyFrom", [](Graphics& g, Args a) {
        auto other = arg<GraphicsPtr>(a, 0);
        if (!other) throw Error("copyFrom: the source Graphics must not be null");
        g.copyFrom(*other);
      })
      .build();
  return info;
}
// clang-format on

Graphics::Graphics() = default;

// Paths are kept in Cairo's own layout, a header followed by its points, so that `appendPath` can
// pass them on unconverted. The length counts elements including the header, and the loops over
// paths step by it, so a wrong one would derail them.
void Graphics::Path::moveTo(double x, double y) {
  cairo_path_data_t h, p;
  h.header.type = CAIRO_PATH_MOVE_TO, h.header.length = 2;
  p.point.x = x, p.point.y = y;
  data.push_back(h), data.push_back(p);
}

void Graphics::Path::lineTo(double x, double y) {
  cairo_path_data_t h, p;
  h.header.type = CAIRO_PATH_LINE_TO, h.header.length = 2;
  p.point.x = x, p.point.y = y;
  data.push_back(h), data.push_back(p);
}

void Graphics::Path::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  cairo_path_data_t h, p1, p2, p3;
  h.header.type = CAIRO_PATH_CURVE_TO, h.header.length = 4;
  p1.point.x = x1, p1.point.y = y1;
  p2.point.x = x2, p2.point.y = y2;
  p3.point.x = x3, p3.point.y = y3;
  data.push_back(h), data.push_back(p1), data.push_back(p2), data.push_back(p3);
}

// A close is a header alone.
void Graphics::Path::close() {
  cairo_path_data_t h;
  h.header.type = CAIRO_PATH_CLOSE_PATH, h.header.length = 1;
  data.push_back(h);
}

// To be called after a change to parts, open paths or styles. Without it `bounds` would go on
// returning the old box, and the version in the draw state would still match.
void Graphics::changed() {
  bounds_.reset();
  ++version_;
  invalidate();
}

// The numbers stand for what the drawing shows: a caller that finds them unchanged can reuse an
// earlier result. A drawing without bitmaps depends on its own version alone.
void Graphics::appendDrawState(std::vector<uint64_t>& out) const {
  out.push_back(version_);
  // Bitmaps change without telling the drawings that show them.
  if (usesBitmaps_) out.push_back(invalidations());
}

// Back to the state of a new drawing, with fill and line style gone too, not just the shapes.
// Apart from `copyFrom`, this is where `usesBitmaps_` can return to false.
void Graphics::clear() {
  usesBitmaps_ = false;
  parts_.clear();
  fill_.reset();
  fillPath_ = {};
  fillRule_ = CAIRO_FILL_RULE_EVEN_ODD;
  fillLines_.clear();
  line_.reset();
  linePath_ = {};
  penX_ = penY_ = 0;
  fillNeedsMove_ = lineNeedsMove_ = true;
  changed();
}

// Closes the open line path under the current style, so it has to run before `line_` is replaced.
// While a fill is open the line waits in `fillLines_`, because the fill is not yet in `parts_` and
// has to come before it.
void Graphics::endLine() {
  if (!linePath_.empty()) {
    LinePart part{std::move(linePath_), line_};
    if (fill_) {
      fillLines_.push_back(std::move(part));
    } else {
      parts_.emplace_back(std::move(part));
    }
  }
  // Sets the moved-from path to a known empty state. The next segment then has to write its own
  // move.
  linePath_ = {};
  lineNeedsMove_ = true;
}

// Stores the fill first and then the lines that waited for it, so that they lie on top. `fill_`
// itself stays set: after a split by a new rule, triangles or tiles, the following shapes go on
// with the same fill in a new part.
void Graphics::endFillPath() {
  if (fill_ && !fillPath_.empty())
    parts_.emplace_back(FillPart{std::move(fillPath_), *fill_, fillRule_});
  for (auto& l : fillLines_) parts_.emplace_back(std::move(l));
  fillLines_.clear();
  fillPath_ = {};
  fillNeedsMove_ = true;
}

void Graphics::setFillRule(cairo_fill_rule_t rule) {
  if (rule == fillRule_) return;
  // One part is filled by one rule: a path of the other rule starts a new part.
  if (!fillPath_.empty()) {
    // The line goes first, so that it joins the lines of the part being closed. The other way
    // round it would be held back until the next part ends.
    endLine();
    endFillPath();
  }
  fillRule_ = rule;
}

void Graphics::beginFill(uint32_t color, double alpha) {
  // Closes the previous fill while its paint is still in `fill_`; the new paint may be set just
  // after that.
  endFill();
  fill_ = solid(color, alpha);
  changed();
}

void Graphics::beginGradientFill(const Gradient& gradient) {
  // Made before anything is closed, so that an invalid gradient throws and leaves the drawing as
  // it was.
  Paint p = gradientPaint(gradient);
  endFill();
  fill_ = std::move(p);
  changed();
}

void Graphics::beginBitmapFill(const BitmapDataPtr& bitmap, const std::optional<Matrix>& matrix,
                               bool repeat, bool smooth) {
  Paint p = bitmapPaint(bitmap, matrix, repeat, smooth);
  endFill();
  fill_ = std::move(p);
  // From now on the draw state also follows invalidations, since the bitmap can change on its own.
  usesBitmaps_ = true;
  changed();
}

// The order counts: `endLine` must still see the fill to put the line among its lines, and
// `endFillPath` needs the paint. The rule goes back to even-odd, so a rule set by `drawPath` lasts
// no longer than its fill.
void Graphics::endFill() {
  endLine();
  endFillPath();
  fill_.reset();
  fillRule_ = CAIRO_FILL_RULE_EVEN_ODD;
  changed();
}

// Makes a fresh style object instead of editing the current one, which finished line parts may
// share. The names are checked before `endLine`, so a bad one throws with the drawing untouched.
void Graphics::lineStyle(std::optional<double> thickness, uint32_t color, double alpha,
                         bool pixelHinting, const std::string& scaleMode, const std::string& caps,
                         const std::string& joints, double miterLimit) {
  auto style = std::make_shared<LineStyle>();
  style->paint = solid(color, alpha);
  style->pixelHinting = pixelHinting;
  style->scaleMode = pick<ScaleMode>(scaleMode, "line scale mode",
                                     {{"normal", ScaleMode::Normal},
                                      {"none", ScaleMode::None},
                                      {"vertical", ScaleMode::Vertical},
                                      {"horizontal", ScaleMode::Horizontal},
                                      // Hardware hairlines: the thickness stays in pixels.
                                      {"openGL", ScaleMode::None}});
  style->cap = pick<cairo_line_cap_t>(caps, "caps style",
                                      {{"round", CAIRO_LINE_CAP_ROUND},
                                       {"none", CAIRO_LINE_CAP_BUTT},
                                       {"square", CAIRO_LINE_CAP_SQUARE}});
  style->join = pick<cairo_line_join_t>(joints, "joint style",
                                        {{"round", CAIRO_LINE_JOIN_ROUND},
                                         {"bevel", CAIRO_LINE_JOIN_BEVEL},
                                         {"miter", CAIRO_LINE_JOIN_MITER}});
  style->miterLimit = std::isfinite(miterLimit) ? std::clamp(miterLimit, 1.0, 255.0) : 3.0;
  endLine();
  // No thickness, or NaN, turns the line off.
  if (!thickness || std::isnan(*thickness)) {
    line_.reset();
  } else {
    // A thickness of 300 becomes 255 and a negative one 0, which `strokePath` draws one pixel
    // wide.
    style->thickness = std::clamp(*thickness, 0.0, 255.0);
    line_ = std::move(style);
  }
  changed();
}

// Repaints the current line and keeps its thickness, caps and joints, so without a `lineStyle`
// before it nothing happens. An invalid gradient throws even then, because the paint is made
// first.
void Graphics::lineGradientStyle(const Gradient& gradient) {
  Paint p = gradientPaint(gradient);
  if (!line_) return;
  endLine();
  // Works on a copy, as the part just closed by `endLine` points at the old style.
  auto style = std::make_shared<LineStyle>(*line_);
  style->paint = std::move(p);
  line_ = std::move(style);
  changed();
}

void Graphics::lineBitmapStyle(const BitmapDataPtr& bitmap, const std::optional<Matrix>& matrix,
                               bool repeat, bool smooth) {
  Paint p = bitmapPaint(bitmap, matrix, repeat, smooth);
  // Without a line the bitmap is not kept, so `usesBitmaps_` is left alone as well.
  if (!line_) return;
  usesBitmaps_ = true;
  endLine();
  auto style = std::make_shared<LineStyle>(*line_);
  style->paint = std::move(p);
  line_ = std::move(style);
  changed();
}

// Writes the move that `moveTo` put off, now that something is drawn from the pen. Fill and line
// have separate flags because a new line style starts a new line path while the fill path runs on;
// a move in the fill there would split its outline.
void Graphics::startSegment() {
  if (fill_ && fillNeedsMove_) fillPath_.moveTo(penX_, penY_), fillNeedsMove_ = false;
  if (line_ && lineNeedsMove_) linePath_.moveTo(penX_, penY_), lineNeedsMove_ = false;
}

// Moves just the pen. The paths stay as they are, which is why `changed` is not called and
// repeated moves leave nothing behind.
void Graphics::moveTo(double x, double y) {
  if (!finite({x, y})) return;
  penX_ = x, penY_ = y;
  fillNeedsMove_ = lineNeedsMove_ = true;
}

void Graphics::lineTo(double x, double y) {
  // A dropped call leaves the pen where it was, and the next segment starts from there.
  if (!finite({x, y})) return;
  startSegment();
  if (fill_) fillPath_.lineTo(x, y);
  if (line_) linePath_.lineTo(x, y);
  // The pen moves even with neither fill nor line set, so a style set later starts from the right
  // place.
  penX_ = x, penY_ = y;
  changed();
}

void Graphics::curveTo(double cx, double cy, double x, double y) {
  if (!finite({cx, cy, x, y})) return;
  // The quadratic curve as the cubic with the same shape.
  double c1x = penX_ + 2.0 / 3 * (cx - penX_), c1y = penY_ + 2.0 / 3 * (cy - penY_);
  // Each control point lies two thirds of the way from an end to the quadratic one. From (0,0) by
  // (30,60) to (90,0) they come out at (20,40) and (50,40).
  double c2x = x + 2.0 / 3 * (cx - x), c2y = y + 2.0 / 3 * (cy - y);
  cubicCurveTo(c1x, c1y, c2x, c2y, x, y);
}

void Graphics::cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  // Checked here as well as in `curveTo`, whose computed control points can overflow from finite
  // input.
  if (!finite({c1x, c1y, c2x, c2y, x, y})) return;
  startSegment();
  if (fill_) fillPath_.curveTo(c1x, c1y, c2x, c2y, x, y);
  if (line_) linePath_.curveTo(c1x, c1y, c2x, c2y, x, y);
  penX_ = x, penY_ = y;
  changed();
}

// Expects a closed shape that begins with its own move, so no `startSegment` is needed. Shapes of
// one fill share a path, and under the even-odd rule two that overlap leave a hole. The pen ends
// at the given start, and the next segment has to move there first.
void Graphics::addShape(const Path& shape, double startX, double startY) {
  if (fill_) fillPath_.append(shape);
  if (line_) linePath_.append(shape);
  penX_ = startX, penY_ = startY;
  fillNeedsMove_ = lineNeedsMove_ = true;
  changed();
}

// A negative width or height runs the corners the other way round but covers the same kind of
// area; the pen ends at (x, y) as given.
void Graphics::drawRect(double x, double y, double width, double height) {
  if (!finite({x, y, width, height})) return;
  Path p;
  p.moveTo(x, y);
  p.lineTo(x + width, y);
  p.lineTo(x + width, y + height);
  p.lineTo(x, y + height);
  p.close();
  addShape(p, x, y);
}

void Graphics::drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                             std::optional<double> ellipseHeight) {
  // A missing or NaN height makes the corners circular, with the width used for both.
  double eh = ellipseHeight && !std::isnan(*ellipseHeight) ? *ellipseHeight : ellipseWidth;
  if (!finite({x, y, width, height, ellipseWidth, eh})) return;
  // Turns negative sizes over, so that the radii below are measured against positive sides: x =
  // 100 with a width of -40 becomes x = 60 with a width of 40.
  if (width < 0) x += width, width = -width;
  if (height < 0) y += height, height = -height;
  // The ellipse sizes are diameters, and a radius can take up half a side at most. A width of 40
  // with an ellipse width of 100 gives min(50, 20) = 20, so the two corners just meet.
  double rx = std::min(std::abs(ellipseWidth) / 2, width / 2);
  double ry = std::min(std::abs(eh) / 2, height / 2);
  if (rx <= 0 || ry <= 0) return drawRect(x, y, width, height);
  double kx = rx * kKappa, ky = ry * kKappa;
  double r = x + width, b = y + height;
  Path p;
  p.moveTo(x + rx, y);
  p.lineTo(r - rx, y);
  p.curveTo(r - rx + kx, y, r, y + ry - ky, r, y + ry);
  p.lineTo(r, b - ry);
  p.curveTo(r, b - ry + ky, r - rx + kx, b, r - rx, b);
  p.lineTo(x + rx, b);
  p.curveTo(x + rx - kx, b, x, b - ry + ky, x, b - ry);
  p.lineTo(x, y + ry);
  p.curveTo(x, y + ry - ky, x + rx - kx, y, x + rx, y);
  p.close();
  addShape(p, x + rx, y);
}

// (x, y) is the top left of the enclosing box, not the centre. Four cubic quarters start and end
// at the middle of the right side for positive sizes, and the pen stays there. A box without width
// or height draws nothing.
void Graphics::drawEllipse(double x, double y, double width, double height) {
  if (!finite({x, y, width, height}) || width == 0 || height == 0) return;
  double rx = width / 2, ry = height / 2, cx = x + rx, cy = y + ry;
  double kx = rx * kKappa, ky = ry * kKappa;
  Path p;
  p.moveTo(cx + rx, cy);
  p.curveTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  p.curveTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  p.curveTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  p.curveTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  p.close();
  addShape(p, cx + rx, cy);
}

// A negative radius counts as a positive one. A radius of 10 around (50,50) becomes the box at
// (40,40) with sides of 20 and leaves the pen at (60,50).
void Graphics::drawCircle(double x, double y, double radius) {
  radius = std::abs(radius);
  drawEllipse(x - radius, y - radius, 2 * radius, 2 * radius);
}

void Graphics::drawPath(const std::vector<int>& commands, const std::vector<double>& data,
                        const std::string& winding) {
  cairo_fill_rule_t rule = pick<cairo_fill_rule_t>(
      winding, "winding",
      {{"evenOdd", CAIRO_FILL_RULE_EVEN_ODD}, {"nonZero", CAIRO_FILL_RULE_WINDING}});
  // Checked whole before anything is drawn, so that a bad path draws nothing.
  size_t need = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    // How many numbers each command takes, indexed by the command. The entries have to agree with
    // how far the switch below advances `d`, or the check of the data's length would not cover
    // what is read.
    static const int sizes[] = {0, 2, 2, 4, 4, 4, 6};
    int c = commands[i];
    // Must come before the lookup, which would otherwise read outside the table.
    if (c < 0 || c > GraphicsPath::CUBIC_CURVE_TO)
      throw Error("drawPath: unknown command " + std::to_string(c) + " at index " +
                  std::to_string(i));
    need += sizes[c];
  }
  // Too few numbers are an error; surplus ones are ignored.
  if (need > data.size())
    throw Error("drawPath: the commands need " + std::to_string(need) +
                " numbers, the data holds " + std::to_string(data.size()));
  // Set after the checks, because it can already split the current fill into a new part.
  setFillRule(rule);
  const double* d = data.data();
  for (int c : commands) {
    switch (c) {
      case GraphicsPath::MOVE_TO:
        moveTo(d[0], d[1]), d += 2;
        break;
      case GraphicsPath::LINE_TO:
        lineTo(d[0], d[1]), d += 2;
        break;
      case GraphicsPath::CURVE_TO:
        curveTo(d[0], d[1], d[2], d[3]), d += 4;
        break;
      case GraphicsPath::WIDE_MOVE_TO:
        // The wide forms carry four numbers, of which the first two are skipped.
        moveTo(d[2], d[3]), d += 4;
        break;
      case GraphicsPath::WIDE_LINE_TO:
        lineTo(d[2], d[3]), d += 4;
        break;
      case GraphicsPath::CUBIC_CURVE_TO:
        cubicCurveTo(d[0], d[1], d[2], d[3], d[4], d[5]), d += 6;
        break;
      default:
        break;
    }
  }
  // Moves and a split by the fill rule do not report a change themselves.
  changed();
}

void Graphics::drawTriangles(const std::vector<double>& vertices, const std::vector<int>& indices,
                             const std::vector<double>& uvtData, const std::string& culling) {
  // 1 drops triangles whose cross product is positive and -1 those where it is negative, as they
  // appear after the transform.
  int cull =
      pick<int>(culling, "triangle culling", {{"none", 0}, {"positive", 1}, {"negative", -1}});
  // An odd number at the end is ignored: 7 numbers make 3 vertices.
  size_t n = vertices.size() / 2;
  for (double v : vertices) {
    if (!std::isfinite(v)) throw Error("drawTriangles: vertex coordinates must be finite numbers");
  }
  auto t = std::make_shared<Triangles>();
  t->vertices.assign(vertices.begin(), vertices.begin() + static_cast<long>(n * 2));
  if (indices.empty()) {
    // Without indices each three vertices in a row form a triangle. Seven vertices give the
    // indices 0 to 5, and the last one is left out.
    for (size_t i = 0; i < n / 3 * 3; ++i) t->indices.push_back(static_cast<int>(i));
  } else {
    for (size_t i = 0; i < indices.size() / 3 * 3; ++i) {
      // Checked here once, so that drawing and hit tests can index the vertices directly.
      if (indices[i] < 0 || static_cast<size_t>(indices[i]) >= n)
        throw Error("drawTriangles: index " + std::to_string(indices[i]) + " is out of range for " +
                    std::to_string(n) + " vertices");
      t->indices.push_back(indices[i]);
    }
  }
  if (!uvtData.empty()) {
    // The length alone tells the layout: for 4 vertices, 8 numbers are pairs and 12 are triples.
    // Drawing reads the first two of each.
    if (uvtData.size() == 2 * n) {
      t->uvtStride = 2;
    } else if (uvtData.size() == 3 * n) {
      t->uvtStride = 3;
    } else {
      throw Error("drawTriangles: uvtData must hold 2 or 3 numbers per vertex");
    }
    t->uvt = uvtData;
  }
  t->culling = cull;
  t->fill = fill_;
  t->line = line_;
  // Comes after the checks, so that bad input throws even when there is nothing to draw.
  if (t->indices.empty() || (!fill_ && !line_)) return;
  double pad = line_ ? line_->thickness / 2 : 0;
  // The box covers the indexed vertices, culled triangles included, because culling depends on a
  // transform that is not known yet. Vertices without an index do not count.
  for (int i : t->indices) t->box.add(t->vertices[2 * i], t->vertices[2 * i + 1]);
  t->box.minX -= pad, t->box.minY -= pad, t->box.maxX += pad, t->box.maxY += pad;
  // Closes what is open, so that the triangles lie above the shapes drawn before them and below
  // those that follow.
  endLine();
  endFillPath();
  parts_.emplace_back(std::shared_ptr<const Triangles>(std::move(t)));
  changed();
}

void Graphics::drawTiles(const TilesheetPtr& sheet, std::vector<double> tileData, bool smooth,
                         int flags, int count) {
  if (!sheet) throw Error("drawTiles: the Tilesheet must not be null");
  size_t per = Tilesheet::valuesPerTile(flags);
  size_t tiles = tileData.size() / per;
  // A negative count takes all tiles. With 3 values a tile, 25 numbers hold 8 tiles; a count of 5
  // cuts the data to 15 numbers, and the resize drops the unused rest.
  if (count >= 0) tiles = std::min(tiles, static_cast<size_t>(count));
  tileData.resize(tiles * per);
  sheet->checkTiles(tileData, flags);
  if (tiles == 0) return;
  auto t = std::make_shared<Tiles>();
  // The box is taken while `tileData` still holds the data, which is moved away two lines on.
  t->box = sheet->tileBounds(tileData, flags);
  t->sheet = sheet;
  t->data = std::move(tileData);
  t->smooth = smooth;
  t->flags = flags;
  endLine();
  endFillPath();
  parts_.emplace_back(std::shared_ptr<const Tiles>(std::move(t)));
  usesBitmaps_ = true;
  changed();
}

void Graphics::drawGraphicsData(const std::vector<Value>& items) {
  // All types are checked before the first item is drawn, so a wrong one leaves the drawing
  // untouched. An error within an item, such as a bad path, comes later, when the items before it
  // are already drawn.
  for (size_t i = 0; i < items.size(); ++i) {
    const Value& v = items[i];
    if (!v.as<GraphicsSolidFill>() && !v.as<GraphicsGradientFill>() &&
        !v.as<GraphicsBitmapFill>() && !v.as<GraphicsEndFill>() && !v.as<GraphicsStroke>() &&
        !v.as<GraphicsPath>())
      throw Error("drawGraphicsData: item " + std::to_string(i) + " is not graphics data");
  }
  auto gradientOf = [](const GraphicsGradientFill& f) {
    Gradient g;
    g.type = f.type;
    g.colors = f.colors, g.alphas = f.alphas, g.ratios = f.ratios;
    if (f.matrix) g.matrix = Matrix(*f.matrix);
    g.spreadMethod = f.spreadMethod, g.interpolationMethod = f.interpolationMethod;
    g.focalPointRatio = f.focalPointRatio;
    return g;
  };
  auto matrixOf = [](const MatrixPtr& m) { return m ? std::optional<Matrix>(*m) : std::nullopt; };
  for (const Value& v : items) {
    if (auto f = v.as<GraphicsSolidFill>()) {
      beginFill(f->color, f->alpha);
    } else if (auto g = v.as<GraphicsGradientFill>()) {
      beginGradientFill(gradientOf(*g));
    } else if (auto b = v.as<GraphicsBitmapFill>()) {
      beginBitmapFill(b->bitmapData, matrixOf(b->matrix), b->repeat, b->smooth);
    } else if (v.as<GraphicsEndFill>()) {
      endFill();
    } else if (auto s = v.as<GraphicsStroke>()) {
      auto solidFill = s->fill.as<GraphicsSolidFill>();
      // A stroke whose fill is not a solid one first gets an opaque black line, because the
      // gradient and bitmap styles below can just repaint a line that exists. With no fill at all
      // it stays black.
      lineStyle(s->thickness, solidFill ? solidFill->color : 0, solidFill ? solidFill->alpha : 1,
                s->pixelHinting, s->scaleMode, s->caps, s->joints, s->miterLimit);
      if (auto lg = s->fill.as<GraphicsGradientFill>()) lineGradientStyle(gradientOf(*lg));
      if (auto lb = s->fill.as<GraphicsBitmapFill>())
        lineBitmapStyle(lb->bitmapData, matrixOf(lb->matrix), lb->repeat, lb->smooth);
    } else if (auto p = v.as<GraphicsPath>()) {
      drawPath(p->commands, p->data, p->winding);
    }
  }
}

// Takes over the open paths, styles and pen too, so that drawing can go on from the same point.
// Styles, triangles and tiles are shared, which works because they are replaced rather than
// edited. The version is not copied but raised, as this drawing has changed.
void Graphics::copyFrom(const Graphics& other) {
  if (&other == this) return;
  parts_ = other.parts_;
  fill_ = other.fill_;
  fillPath_ = other.fillPath_;
  fillRule_ = other.fillRule_;
  fillLines_ = other.fillLines_;
  line_ = other.line_;
  linePath_ = other.linePath_;
  penX_ = other.penX_, penY_ = other.penY_;
  fillNeedsMove_ = other.fillNeedsMove_, lineNeedsMove_ = other.lineNeedsMove_;
  usesBitmaps_ = other.usesBitmaps_;
  changed();
}

// A fill or line style with nothing drawn under it still counts as empty.
bool Graphics::empty() const {
  return parts_.empty() && fillPath_.empty() && fillLines_.empty() && linePath_.empty();
}

void Graphics::drawPart(cairo_t* cr, const Part& part) const {
  if (auto f = std::get_if<FillPart>(&part)) {
    fillPath(cr, f->path.data, f->paint, f->rule);
  } else if (auto l = std::get_if<LinePart>(&part)) {
    strokePath(cr, l->path.data, *l->style);
  } else if (auto tp = std::get_if<std::shared_ptr<const Triangles>>(&part)) {
    const Triangles& t = **tp;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // Culling looks at the triangle as it appears: a mirroring transform turns it over.
    double side = ctm.xx * ctm.yy - ctm.xy * ctm.yx < 0 ? -1 : 1;
    const double* v = t.vertices.data();
    // `side` turns the sign under a mirroring transform. (0,0), (1,0), (0,1) has the cross product
    // 1 and is dropped by "positive", but mirrored it counts as -1 and is drawn.
    auto culled = [&](size_t k) {
      double c = cross(v, t.indices[k], t.indices[k + 1], t.indices[k + 2]) * side;
      return (t.culling > 0 && c > 0) || (t.culling < 0 && c < 0);
    };
    auto point = [&](int i) { return std::pair(v[2 * i], v[2 * i + 1]); };
    // Without u, v data, or once the bitmap is disposed, the triangles take the plain fill below,
    // where `setSource` decides whether there is something to draw.
    if (t.fill && t.fill->kind == Paint::Kind::Bitmap && t.uvtStride && t.fill->bitmap &&
        !t.fill->bitmap->disposed()) {
      // Each triangle shows the part of the bitmap that its u, v coordinates pick.
      const BitmapData& bmp = *t.fill->bitmap;
      double w = bmp.width(), h = bmp.height();
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bmp.surface());
      cairo_pattern_set_extend(pattern, t.fill->repeat ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(pattern,
                               t.fill->smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
      for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
        if (culled(k)) continue;
        int i0 = t.indices[k], i1 = t.indices[k + 1], i2 = t.indices[k + 2];
        // u and v are fractions of the bitmap's size: u = 0.5 on a bitmap 200 wide is column 100.
        auto uv = [&](int i) {
          return std::pair(t.uvt[size_t(i) * t.uvtStride] * w,
                           t.uvt[size_t(i) * t.uvtStride + 1] * h);
        };
        auto [u0, v0] = uv(i0);
        auto [u1, v1] = uv(i1);
        auto [u2, v2] = uv(i2);
        auto [x0, y0] = point(i0);
        auto [x1, y1] = point(i1);
        auto [x2, y2] = point(i2);
        // The affine map that takes the bitmap triangle onto the drawn one.
        double su1 = u1 - u0, sv1 = v1 - v0, su2 = u2 - u0, sv2 = v2 - v0;
        double det = su1 * sv2 - su2 * sv1;
        // The three u, v points lie on one line or coincide, so no map to the drawn triangle
        // exists.
        if (det == 0 || !std::isfinite(det)) continue;
        double dx1 = x1 - x0, dy1 = y1 - y0, dx2 = x2 - x0, dy2 = y2 - y0;
        cairo_matrix_t map;
        // Solves for the map from the two edges that leave the first corner. Bitmap corners (0,0),
        // (100,0), (0,100) drawn at (10,10), (60,10), (10,60) give xx = yy = 0.5, no skew and an
        // offset of 10, a picture at half size.
        map.xx = (dx1 * sv2 - dx2 * sv1) / det, map.xy = (dx2 * su1 - dx1 * su2) / det;
        map.yx = (dy1 * sv2 - dy2 * sv1) / det, map.yy = (dy2 * su1 - dy1 * su2) / det;
        map.x0 = x0 - map.xx * u0 - map.xy * v0, map.y0 = y0 - map.yx * u0 - map.yy * v0;
        if (cairo_matrix_invert(&map) != CAIRO_STATUS_SUCCESS) continue;
        // Cairo inverts the pattern's matrix in turn and puts the pattern in error when that
        // fails. As all the triangles share this pattern, one bad matrix would also stop those
        // after it, so the inversion is tried on a copy first.
        cairo_matrix_t check = map;
        if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) continue;
        cairo_pattern_set_matrix(pattern, &map);
        cairo_new_path(cr);
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
        cairo_close_path(cr);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
      }
      cairo_pattern_destroy(pattern);
    } else if (t.fill) {
      // One fill over all triangles, each turned the same way so that none cancels another
      // and no seams show between neighbours.
      Path p;
      for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
        if (culled(k)) continue;
        int a = t.indices[k], b = t.indices[k + 1], c = t.indices[k + 2];
        if (cross(v, a, b, c) < 0) std::swap(b, c);
        p.moveTo(v[2 * a], v[2 * a + 1]);
        p.lineTo(v[2 * b], v[2 * b + 1]);
        p.lineTo(v[2 * c], v[2 * c + 1]);
        p.close();
      }
      fillPath(cr, p.data, *t.fill, CAIRO_FILL_RULE_WINDING);
    }
    // Outlines come after the whole fill, in one stroke, so that no triangle's fill covers the
    // line of its neighbour.
    if (t.line) {
      Path p;
      for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
        if (culled(k)) continue;
        for (int j = 0; j < 3; ++j) {
          int i = t.indices[k + j];
          j == 0 ? p.moveTo(v[2 * i], v[2 * i + 1]) : p.lineTo(v[2 * i], v[2 * i + 1]);
        }
        p.close();
      }
      strokePath(cr, p.data, *t.line);
    }
  } else if (auto tiles = std::get_if<std::shared_ptr<const Tiles>>(&part)) {
    const Tiles& t = **tiles;
    t.sheet->renderTiles(cr, t.data, t.smooth, t.flags);
  }
}

// Draws in the order of recording, under the transform the caller has set, and gives the context
// back with its state restored.
void Graphics::render(cairo_t* cr) const {
  if (empty()) return;
  cairo_save(cr);
  cairo_set_antialias(cr, antialiasOf(Lib::stage()->quality));
  for (const Part& part : parts_) drawPart(cr, part);
  // What is still open draws as it would if it were ended now.
  if (fill_ && !fillPath_.empty()) fillPath(cr, fillPath_.data, *fill_, fillRule_);
  for (const LinePart& l : fillLines_) strokePath(cr, l.path.data, *l.style);
  if (line_ && !linePath_.empty()) strokePath(cr, linePath_.data, *line_);
  // The current path is not part of what `cairo_restore` brings back, so it is cleared by hand.
  cairo_new_path(cr);
  cairo_restore(cr);
}

// In the drawing's own coordinates, computed on the first call after a change and cached until
// `changed` drops it. Lines count with half their thickness on each side, so one of thickness 10
// adds 5; the paint plays no part.
Bounds Graphics::bounds() const {
  if (bounds_) return *bounds_;
  Bounds b;
  for (const Part& part : parts_) {
    if (auto f = std::get_if<FillPart>(&part)) {
      addExtents(b, f->path.data, 0);
    } else if (auto l = std::get_if<LinePart>(&part)) {
      addExtents(b, l->path.data, l->style->thickness / 2);
    } else if (auto t = std::get_if<std::shared_ptr<const Triangles>>(&part)) {
      b.add((*t)->box);
    } else if (auto tiles = std::get_if<std::shared_ptr<const Tiles>>(&part)) {
      b.add((*tiles)->box);
    }
  }
  if (fill_) addExtents(b, fillPath_.data, 0);
  for (const LinePart& l : fillLines_) addExtents(b, l.path.data, l.style->thickness / 2);
  if (line_) addExtents(b, linePath_.data, line_->thickness / 2);
  bounds_ = b;
  return b;
}

// Takes a point in the drawing's own coordinates. The box sorts out most misses cheaply before the
// shapes are tested. Paints are not looked at, so a fill with alpha 0 is hit like any other.
bool Graphics::hitTest(double x, double y) const {
  if (empty()) return false;
  Bounds b = bounds();
  if (b.empty() || x < b.minX || x > b.maxX || y < b.minY || y > b.maxY) return false;
  // One pixel is enough, since Cairo's in-fill and in-stroke tests ignore the size of the surface.
  cairo_t* cr = scratch();
  auto inFill = [&](const Path& p, cairo_fill_rule_t rule) {
    cairo_new_path(cr);
    appendPath(cr, p.data);
    cairo_set_fill_rule(cr, rule);
    return cairo_in_fill(cr, x, y) != 0;
  };
  auto onLine = [&](const Path& p, const LineStyle& s) {
    cairo_new_path(cr);
    appendPath(cr, p.data);
    // Lines thinner than 1, hairlines among them, are tested as if 1 wide, as they would otherwise
    // be next to impossible to hit.
    cairo_set_line_width(cr, std::max(s.thickness, 1.0));
    cairo_set_line_cap(cr, s.cap);
    cairo_set_line_join(cr, s.join);
    cairo_set_miter_limit(cr, s.miterLimit);
    return cairo_in_stroke(cr, x, y) != 0;
  };
  for (const Part& part : parts_) {
    if (auto f = std::get_if<FillPart>(&part)) {
      if (inFill(f->path, f->rule)) return true;
    } else if (auto l = std::get_if<LinePart>(&part)) {
      if (onLine(l->path, *l->style)) return true;
    } else if (auto tp = std::get_if<std::shared_ptr<const Triangles>>(&part)) {
      const Triangles& t = **tp;
      const double* v = t.vertices.data();
      for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
        int i0 = t.indices[k], i1 = t.indices[k + 1], i2 = t.indices[k + 2];
        // The tested point goes in as a fourth point, so that `cross` can measure it against each
        // edge as index 3.
        double p[8] = {v[2 * i0], v[2 * i0 + 1], v[2 * i1], v[2 * i1 + 1],
                       v[2 * i2], v[2 * i2 + 1], x,         y};
        double d0 = cross(p, 0, 1, 3), d1 = cross(p, 1, 2, 3), d2 = cross(p, 2, 0, 3);
        bool hasNeg = d0 < 0 || d1 < 0 || d2<0, hasPos = d0> 0 || d1 > 0 || d2 > 0;
        // Inside means on the same side of all three edges, whichever way the triangle turns. A
        // zero has no sign and does not speak against it, so a point on an edge counts as a hit.
        if (!(hasNeg && hasPos)) return true;
      }
    } else if (auto tiles = std::get_if<std::shared_ptr<const Tiles>>(&part)) {
      const Tiles& t = **tiles;
      if (t.sheet->hitTestTiles(t.data, t.flags, x, y)) return true;
    }
  }
  // The open paths count just as `render` draws them.
  if (fill_ && !fillPath_.empty() && inFill(fillPath_, fillRule_)) return true;
  for (const LinePart& l : fillLines_) {
    if (onLine(l.path, *l.style)) return true;
  }
  return line_ && !linePath_.empty() && onLine(linePath_, *line_);
}

}  // namespace brindle::display
