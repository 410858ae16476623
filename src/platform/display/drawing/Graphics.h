#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Object.h"
#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/geom/Matrix.h"

namespace brindle::display {

class BitmapData;
class Tilesheet;
using BitmapDataPtr = std::shared_ptr<BitmapData>;
using TilesheetPtr = std::shared_ptr<Tilesheet>;

// The vector drawing of a Sprite or Shape: a list of commands that Cairo renders in the
// owner's space. As in Flash, a fill gathers every segment and shape drawn from its begin to
// its end, closes each of their outlines and is drawn before the lines drawn with it; lines
// follow the pen; each change of fill or line style starts a new part.
class Graphics : public Object {
  BRINDLE_OBJECT
 public:
  // Where the colour of a fill or line comes from.
  struct Paint {
    enum class Kind { Solid, Gradient, Bitmap };
    Kind kind = Kind::Solid;
    double r = 0, g = 0, b = 0, a = 1;
    std::shared_ptr<cairo_pattern_t> gradient;  // pattern space is the owner's space
    BitmapDataPtr bitmap;
    cairo_matrix_t toBitmap{1, 0, 0, 1, 0, 0};  // owner's space to bitmap pixels
    bool repeat = true, smooth = false;
  };

  enum class ScaleMode { Normal, None, Vertical, Horizontal };

  struct LineStyle {
    double thickness = 0;  // 0 is a hairline: one pixel whatever the scale
    Paint paint;
    bool pixelHinting = false;
    ScaleMode scaleMode = ScaleMode::Normal;
    cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND;
    cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
    double miterLimit = 3;
  };

  // A gradient as beginGradientFill takes it.
  struct Gradient {
    std::string type = "linear";
    std::vector<uint32_t> colors;
    std::vector<double> alphas, ratios;
    std::optional<Matrix> matrix;
    std::string spreadMethod = "pad", interpolationMethod = "rgb";
    double focalPointRatio = 0;
  };

  Graphics();

  void clear();
  void beginFill(uint32_t color, double alpha = 1);
  void beginGradientFill(const Gradient& gradient);
  void beginBitmapFill(const BitmapDataPtr& bitmap, const std::optional<Matrix>& matrix = {},
                       bool repeat = true, bool smooth = false);
  void endFill();
  // No thickness (or NaN) ends the lines; 0 is a hairline.
  void lineStyle(std::optional<double> thickness, uint32_t color = 0, double alpha = 1,
                 bool pixelHinting = false, const std::string& scaleMode = "normal",
                 const std::string& caps = "round", const std::string& joints = "round",
                 double miterLimit = 3);
  // Give the current line style a gradient or bitmap colour; no effect without one.
  void lineGradientStyle(const Gradient& gradient);
  void lineBitmapStyle(const BitmapDataPtr& bitmap, const std::optional<Matrix>& matrix = {},
                       bool repeat = true, bool smooth = false);

  void moveTo(double x, double y);
  void lineTo(double x, double y);
  // A quadratic curve through the control point (cx, cy).
  void curveTo(double cx, double cy, double x, double y);
  void cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void drawRect(double x, double y, double width, double height);
  // Corners are quarter ellipses `ellipseWidth` by `ellipseHeight` (ellipseWidth when absent).
  void drawRoundRect(double x, double y, double width, double height, double ellipseWidth,
                     std::optional<double> ellipseHeight = {});
  void drawCircle(double x, double y, double radius);
  void drawEllipse(double x, double y, double width, double height);
  // Commands as GraphicsPathCommand numbers, consuming their coordinates from `data`;
  // `winding` is "evenOdd" or "nonZero".
  void drawPath(const std::vector<int>& commands, const std::vector<double>& data,
                const std::string& winding = "evenOdd");
  // Triangles over x, y pairs; `indices` (three a triangle) default to the vertices in order;
  // `uvtData` (u, v or u, v, t per vertex) maps a bitmap fill onto them.
  void drawTriangles(const std::vector<double>& vertices, const std::vector<int>& indices = {},
                     const std::vector<double>& uvtData = {}, const std::string& culling = "none");
  // Tiles of `sheet` as Tilesheet.drawTiles lays out `tileData`; `count` tiles (all when
  // negative).
  void drawTiles(const TilesheetPtr& sheet, std::vector<double> tileData, bool smooth = false,
                 int flags = 0, int count = -1);
  // GraphicsSolidFill, GraphicsGradientFill, GraphicsBitmapFill, GraphicsEndFill,
  // GraphicsStroke and GraphicsPath objects, each applied as its call would be.
  void drawGraphicsData(const std::vector<Value>& items);
  void copyFrom(const Graphics& other);

  // Draws the commands into `cr`, in the owner's space.
  void render(cairo_t* cr) const;
  // The box of what the commands draw, half the line thickness included.
  Bounds bounds() const;
  // Whether a point of the owner's space is inside a fill or on a line.
  bool hitTest(double x, double y) const;
  bool empty() const;
  // What decides how the commands draw: changes with every command (see
  // DisplayObject::appendDrawState).
  void appendDrawState(std::vector<uint64_t>& out) const;

 private:
  // A path as Cairo's own path data, ready to append to a context.
  struct Path {
    std::vector<cairo_path_data_t> data;
    bool empty() const { return data.empty(); }
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void close();
    void append(const Path& other) {
      data.insert(data.end(), other.data.begin(), other.data.end());
    }
  };
  struct FillPart {
    Path path;
    Paint paint;
    cairo_fill_rule_t rule;
  };
  struct LinePart {
    Path path;
    std::shared_ptr<const LineStyle> style;
  };
  struct Triangles {
    std::vector<double> vertices;
    std::vector<int> indices;
    std::vector<double> uvt;
    int uvtStride = 0;
    int culling = 0;  // 1: positive, -1: negative
    std::optional<Paint> fill;
    std::shared_ptr<const LineStyle> line;
    Bounds box;
  };
  struct Tiles {
    TilesheetPtr sheet;
    std::vector<double> data;
    bool smooth;
    int flags;
    Bounds box;
  };
  using Part = std::variant<FillPart, LinePart, std::shared_ptr<const Triangles>,
                            std::shared_ptr<const Tiles>>;

  void changed();
  // Moves the pen into the open fill and line paths before their next segment.
  void startSegment();
  void addShape(const Path& shape, double startX, double startY);
  // Ends the open line part; the next segment starts a new one at the pen.
  void endLine();
  // Ends the open fill path, keeping the fill: later segments start a new part of it.
  void endFillPath();
  void setFillRule(cairo_fill_rule_t rule);
  void drawPart(cairo_t* cr, const Part& part) const;

  std::vector<Part> parts_;
  std::optional<Paint> fill_;
  Path fillPath_;
  cairo_fill_rule_t fillRule_ = CAIRO_FILL_RULE_EVEN_ODD;
  std::vector<LinePart> fillLines_;  // the lines drawn with the open fill, drawn after it
  std::shared_ptr<const LineStyle> line_;
  Path linePath_;
  double penX_ = 0, penY_ = 0;
  bool fillNeedsMove_ = true, lineNeedsMove_ = true;
  mutable std::optional<Bounds> bounds_;
  uint64_t version_ = 0;
  bool usesBitmaps_ = false;
};

using GraphicsPtr = std::shared_ptr<Graphics>;

}  // namespace brindle::display
