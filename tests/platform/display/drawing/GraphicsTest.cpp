/*
 * Draws shapes, lines, gradients, bitmap fills and triangles, renders a frame and compares chosen
 * stage pixels with expected colours. Most tests hand a drawing function to shape, which puts the
 * result under the fixture's root, and then call expectPixels, which renders before it reads.
 * Tables of cases share one stage, so a shape is removed before the next case is drawn. Bounds,
 * hit tests, change marks and error messages are checked on the objects directly. The last two
 * tests repeat some of the drawing by member name and from a script.
 */
#include "platform/display/drawing/Graphics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Convert.h"
#include "host/ScriptHarness.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/displaylist/DisplayEnums.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"
#include "platform/display/displaylist/Shape.h"

#include "platform/display/events/Events.h"
#include "platform/display/drawing/GraphicsEndFill.h"
#include "platform/display/drawing/GraphicsPath.h"
#include "platform/display/drawing/GraphicsSolidFill.h"
#include "platform/display/drawing/GraphicsStroke.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {
namespace {

constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0xFF0000, BLUE = 0x0000FF;

std::string hex(uint32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", c);
  return buf;
}

// Compares red, green and blue one by one and ignores the top byte, since stage pixels have no
// alpha of interest here. The tolerance is inclusive.
bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    int d = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

struct Probe {
  int x, y;
  uint32_t color;
  // The default absorbs small rounding and smoothing differences. Flat blends ask for a tighter 2,
  // while gradients ask for more because a probe seldom sits exactly on a stop.
  int tolerance = 6;
};

// Everything a test puts on the stage goes under one sprite that is taken off afterwards.
class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_shared<Sprite>();
    Lib::current()->addChild(root);
  }
  void TearDown() override { Lib::current()->removeChild(root); }

  // The drawing runs before the shape joins the stage. The shape is returned so that a test can
  // transform it or take it off again.
  ShapePtr shape(const std::function<void(Graphics&)>& draw) {
    auto s = std::make_shared<Shape>();
    draw(*s->graphics());
    root->addChild(s);
    return s;
  }

  // Renders once and then reads the probes from that frame, so the shape must be on the stage
  // before the call. EXPECT rather than ASSERT lets one run report all the wrong pixels.
  void expectPixels(const std::string& name, const std::vector<Probe>& probes) {
    Lib::renderNow();
    for (const Probe& p : probes) {
      uint32_t got = Lib::pixel(p.x, p.y);
      EXPECT_TRUE(near(got, p.color, p.tolerance))
          << name << " at (" << p.x << ", " << p.y << "): " << hex(got) << ", expected "
          << hex(p.color);
    }
  }

  SpritePtr root;
};

Graphics::Gradient gradient(const std::string& type, std::vector<uint32_t> colors, double width,
                            double height, const std::string& interpolation = "rgb") {
  Graphics::Gradient g;
  g.type = type;
  g.colors = colors;
  g.alphas.assign(colors.size(), 1.0);
  // Spreads the colours evenly over 0 to 255: two colours get 0 and 255, three get 0, 127.5 and
  // 255. At least two are needed, since a single one would divide 0 by 0.
  for (size_t i = 0; i < colors.size(); ++i) g.ratios.push_back(255.0 * i / (colors.size() - 1));
  Matrix m;
  // The box starts at the origin without rotation, so a linear gradient runs from x = 0 to x =
  // width and a radial one is centred at half the size.
  m.createGradientBox(width, height, 0, 0, 0);
  g.matrix = m;
  g.interpolationMethod = interpolation;
  return g;
}

// Two by two pixels: red, green / blue, black.
BitmapDataPtr checker() {
  // Opaque, because setPixel sets the colour and keeps the alpha. In a transparent bitmap filled
  // with 0 the pixels would stay invisible.
  auto b = std::make_shared<BitmapData>(2, 2, false, 0);
  b->setPixel(0, 0, RED);
  b->setPixel(1, 0, 0x00FF00);
  b->setPixel(0, 1, BLUE);
  b->setPixel(1, 1, BLACK);
  return b;
}

struct DrawCase {
  const char* name;
  std::function<void(Graphics&)> draw;
  std::vector<Probe> probes;
};

TEST_F(GraphicsTest, DrawsFillsAndShapes) {
  const std::vector<DrawCase> cases = {
      {"solid rectangle",
       [](Graphics& g) {
         g.beginFill(RED);
         g.drawRect(10, 10, 40, 30);
       },
       {{30, 25, RED}, {5, 5, WHITE}, {55, 25, WHITE}, {30, 45, WHITE}}},
      {"half transparent fill",
       [](Graphics& g) {
         // Half of blue over the white stage leaves red and green at about 127, hence 0x7F7FFF.
         g.beginFill(BLUE, 0.5);
         g.drawRect(0, 0, 50, 50);
       },
       {{25, 25, 0x7F7FFF, 2}}},
      {"circle",
       [](Graphics& g) {
         g.beginFill(RED);
         // (76, 76) is inside the circle's box but 24 * 1.414 = 33.9 from the centre, beyond the
         // radius of 30. A plain square would fail there.
         g.drawCircle(100, 100, 30);
       },
       {{100, 100, RED}, {126, 100, RED}, {100, 74, RED}, {76, 76, WHITE}, {134, 100, WHITE}}},
      {"ellipse from its box",
       [](Graphics& g) {
         g.beginFill(RED);
         // The numbers are a box, not a centre and radii. The ellipse is centred on (50, 20) with
         // radii 50 and 20, which leaves the box corner at (4, 4) empty.
         g.drawEllipse(0, 0, 100, 40);
       },
       {{50, 20, RED}, {95, 20, RED}, {4, 4, WHITE}, {50, 44, WHITE}}},
      {"rounded rectangle",
       [](Graphics& g) {
         g.beginFill(RED);
         // The 40 is the full width of the corner ellipse, so the radius is 20. (10, 10) is 14.1
         // from the corner's centre at (20, 20) and is filled; with a radius of 40 it would fall
         // outside.
         g.drawRoundRect(0, 0, 100, 100, 40);
       },
       {{2, 2, WHITE}, {97, 97, WHITE}, {50, 2, RED}, {2, 50, RED}, {10, 10, RED}}},
      {"even-odd: a rectangle inside another is a hole",
       [](Graphics& g) {
         g.beginFill(RED);
         g.drawRect(0, 0, 100, 100);
         g.drawRect(25, 25, 50, 50);
       },
       {{50, 50, WHITE}, {10, 10, RED}}},
      {"non-zero path: the same rectangles are one area",
       [](Graphics& g) {
         g.beginFill(RED);
         // Command 1 moves and 2 draws a line, and both take one pair of numbers. The two squares
         // run the same way round, so their windings add up to 2 in the middle and the non-zero
         // rule fills it.
         g.drawPath({1, 2, 2, 2, 1, 2, 2, 2},
                    {0, 0, 100, 0, 100, 100, 0, 100, 25, 25, 75, 25, 75, 75, 25, 75}, "nonZero");
       },
       {{50, 50, RED}, {10, 10, RED}}},
      {"an open fill closes itself",
       [](Graphics& g) {
         // There is no line back to the start and no endFill. The closing edge runs along x + y =
         // 100, so (20, 20) is inside and (80, 80) outside.
         g.beginFill(RED);
         g.moveTo(0, 0);
         g.lineTo(100, 0);
         g.lineTo(0, 100);
       },
       {{20, 20, RED}, {80, 80, WHITE}}},
      {"quadratic curve",
       [](Graphics& g) {
         g.beginFill(RED);
         g.moveTo(0, 100);
         // Halfway along, the curve is at y = 100/4 + 0/2 + 100/4 = 50, so the probes at 60 and 40
         // lie on either side of it. The control point at y = 0 is not reached.
         g.curveTo(50, 0, 100, 100);
         g.endFill();
       },
       {{50, 60, RED}, {50, 40, WHITE}, {10, 60, WHITE}}},
      {"cubic curve",
       [](Graphics& g) {
         g.beginFill(RED);
         g.moveTo(0, 100);
         // Halfway along, the two end points weigh an eighth each, so the top of the curve is at y
         // = 200 / 8 = 25, between the probes at 30 and 20.
         g.cubicCurveTo(0, 0, 100, 0, 100, 100);
         g.endFill();
       },
       {{50, 30, RED}, {50, 20, WHITE}, {3, 30, WHITE}}},
      {"wide path commands skip their first pair",
       [](Graphics& g) {
         g.beginFill(RED);
         // Commands 4 and 5 take two pairs and use the second, so the (99, 99) pairs must have no
         // effect. What remains is the triangle (0, 0), (60, 0), (0, 60), with (50, 50) outside
         // it.
         g.drawPath({4, 5, 5}, {99, 99, 0, 0, 99, 99, 60, 0, 99, 99, 0, 60});
       },
       {{10, 10, RED}, {50, 50, WHITE}}},
      {"a fill is drawn below its lines",
       [](Graphics& g) {
         g.beginFill(RED);
         // The 10 pixel line is centred on the edge and covers 15 to 25 on the left, so half of it
         // lies over the fill. Blue at (20, 50) shows that the line is painted last.
         g.lineStyle(10, BLUE);
         g.drawRect(20, 20, 60, 60);
         g.endFill();
       },
       {{50, 50, RED}, {20, 50, BLUE}, {50, 80, BLUE}}},
      {"a new fill ends the last",
       [](Graphics& g) {
         g.beginFill(RED);
         g.drawRect(0, 0, 50, 50);
         g.beginFill(BLUE);
         g.drawRect(50, 0, 50, 50);
         g.endFill();
       },
       {{25, 25, RED}, {75, 25, BLUE}}},
      {"linear gradient over its box",
       [](Graphics& g) {
         g.beginGradientFill(gradient("linear", {RED, BLUE}, 200, 100));
         g.drawRect(0, 0, 200, 100);
       },
       {{1, 50, RED, 8}, {198, 50, BLUE, 8}, {100, 50, 0x800080, 8}}},
      {"linear gradient blended in linear light",
       [](Graphics& g) {
         // Mixing in linear light gives half intensity for both red and blue, which encodes to
         // about 188 (0xBC) in sRGB. The plain mix above gives 128 at the same place.
         g.beginGradientFill(gradient("linear", {RED, BLUE}, 200, 100, "linearRGB"));
         g.drawRect(0, 0, 200, 100);
       },
       {{100, 50, 0xBC00BC, 10}}},
      {"radial gradient from the centre",
       [](Graphics& g) {
         // The radius is 100, so (100, 50) is halfway between the colours. (2, 2) is about 139
         // from the centre, past the end, and keeps the last colour.
         g.beginGradientFill(gradient("radial", {RED, BLUE}, 200, 200));
         g.drawRect(0, 0, 200, 200);
       },
       {{100, 100, RED, 8}, {2, 2, BLUE, 8}, {100, 50, 0x800080, 10}}},
      {"repeating bitmap fill",
       [](Graphics& g) {
         // Scaled by 10, a bitmap pixel covers 10 by 10 and the pattern repeats after 20. That
         // makes (25, 5) the same as (5, 5), red.
         Matrix m(10, 0, 0, 10, 0, 0);
         g.beginBitmapFill(checker(), m, true, false);
         g.drawRect(0, 0, 40, 40);
       },
       {{5, 5, RED}, {15, 5, 0x00FF00}, {5, 15, BLUE}, {15, 15, BLACK}, {25, 5, RED}}},
      {"bitmap fill without repeat stretches its edges",
       [](Graphics& g) {
         Matrix m(10, 0, 0, 10, 0, 0);
         // Past the bitmap's 20 pixels the nearest edge pixel goes on: (25, 5) takes the top right
         // green and (35, 35) the bottom right black.
         g.beginBitmapFill(checker(), m, false, false);
         g.drawRect(0, 0, 40, 40);
       },
       {{25, 5, 0x00FF00}, {35, 35, BLACK}}},
      {"triangles",
       [](Graphics& g) {
         g.beginFill(RED);
         // The indices form triangles in threes, (0, 1, 2) and (1, 3, 2), which share a diagonal.
         // The probe at (50, 50) sits at that seam and must not show a gap.
         g.drawTriangles({0, 0, 100, 0, 0, 100, 100, 100}, {0, 1, 2, 1, 3, 2});
       },
       {{20, 20, RED}, {80, 80, RED}, {50, 50, RED}, {150, 50, WHITE}}},
      {"a triangle facing the culled way is not drawn",
       [](Graphics& g) {
         g.beginFill(RED);
         // With y pointing down these corners run clockwise and "positive" drops them. The next
         // triangle lists its corners the other way round and is kept.
         g.drawTriangles({0, 0, 100, 0, 0, 100}, {}, {}, "positive");
         g.drawTriangles({200, 0, 200, 100, 300, 0}, {}, {}, "positive");
       },
       {{20, 20, WHITE}, {220, 20, RED}}},
      {"triangles mapping a bitmap by u, v",
       [](Graphics& g) {
         // There is no matrix because u and v place the bitmap: 0 to 1 spans the 100 pixel square,
         // so one bitmap pixel covers 50 by 50.
         g.beginBitmapFill(checker());
         g.drawTriangles({0, 0, 100, 0, 0, 100, 100, 100}, {0, 1, 2, 1, 3, 2},
                         {0, 0, 1, 0, 0, 1, 1, 1});
       },
       {{25, 25, RED}, {75, 25, 0x00FF00}, {25, 75, BLUE}, {75, 75, BLACK}}},
      {"drawing data",
       [](Graphics& g) {
         auto stroke = std::make_shared<GraphicsStroke>();
         stroke->thickness = 10;
         stroke->fill = std::make_shared<GraphicsSolidFill>(BLUE);
         auto path = std::make_shared<GraphicsPath>();
         // The path stops at (20, 80) without returning to its start. The fill closes itself but
         // the line does not, so (17, 50), where a left edge 10 wide would show, stays white.
         path->moveTo(20, 20), path->lineTo(80, 20), path->lineTo(80, 80), path->lineTo(20, 80);
         g.drawGraphicsData({Value(std::make_shared<GraphicsSolidFill>(RED)), Value(stroke),
                             Value(path), Value(std::make_shared<GraphicsEndFill>())});
       },
       {{50, 50, RED}, {50, 20, BLUE}, {17, 50, WHITE}}},
      {"copy of another drawing",
       [](Graphics& g) {
         // This object is gone before the frame is rendered, so the copy cannot depend on it
         // staying alive.
         Graphics other;
         other.beginFill(RED);
         other.drawRect(0, 0, 30, 30);
         g.copyFrom(other);
       },
       {{15, 15, RED}}},
      {"cleared",
       [](Graphics& g) {
         g.beginFill(RED);
         g.drawRect(0, 0, 30, 30);
         g.clear();
       },
       {{15, 15, WHITE}}},
  };
  for (const auto& c : cases) {
    auto s = shape(c.draw);
    expectPixels(c.name, c.probes);
    root->removeChild(s);
  }
}

TEST_F(GraphicsTest, DrawsLinesWithTheirCapsJointsAndThickness) {
  auto line = [](const std::string& caps) {
    // The style is captured by value because the returned function runs after the parameter's
    // lifetime has ended.
    return [caps](Graphics& g) {
      // The line covers y 45 to 55 and starts at x = 20. A cap adds 5 pixels in front: the square
      // one fills the corner at (15, 45), while for the round one that corner is more than 5 from
      // the end point.
      g.lineStyle(10, BLACK, 1, false, "normal", caps);
      g.moveTo(20, 50);
      g.lineTo(120, 50);
    };
  };
  auto corner = [](const std::string& joints) {
    return [joints](Graphics& g) {
      // The corner is a right angle at (80, 20) with a half width of 10. A miter reaches up by
      // 14.1 to about y = 6, a round joint by 10 to y = 10, and a bevel is cut off near y = 13.
      // The probes at 8, 11 and 16 tell them apart. The miter limit of 3 is above the 1.41 that
      // this angle needs.
      g.lineStyle(20, BLACK, 1, false, "normal", "none", joints, 3);
      g.moveTo(20, 80);
      g.lineTo(80, 20);
      g.lineTo(140, 80);
    };
  };
  // The square cap covers the end's corner, the round one only its middle, "none" neither.
  const std::vector<DrawCase> cases = {
      {"thickness",
       line("none"),
       {{70, 50, BLACK}, {70, 47, BLACK}, {70, 43, WHITE}, {70, 57, WHITE}}},
      {"caps none", line("none"), {{16, 50, WHITE}, {15, 45, WHITE}}},
      {"caps round", line("round"), {{16, 50, BLACK}, {15, 45, WHITE}}},
      {"caps square", line("square"), {{16, 50, BLACK}, {15, 45, BLACK}}},
      {"joints miter", corner("miter"), {{80, 8, BLACK}, {80, 11, BLACK}}},
      {"joints round", corner("round"), {{80, 8, WHITE}, {80, 11, BLACK}}},
      {"joints bevel", corner("bevel"), {{80, 8, WHITE}, {80, 11, WHITE}, {80, 16, BLACK}}},
      {"hairline",
       [](Graphics& g) {
         g.lineStyle(0, BLACK);
         // The half pixel puts the line on the centre of row 50, so a one pixel line fills that
         // row instead of being shared between two.
         g.moveTo(10, 50.5);
         g.lineTo(100, 50.5);
       },
       {{50, 50, BLACK}, {50, 52, WHITE}}},
      {"lines follow the pen and do not close",
       [](Graphics& g) {
         g.lineStyle(4, BLACK);
         g.moveTo(20, 20);
         g.lineTo(100, 20);
         // Closing the path would draw a diagonal back through (60, 60), which the white probe
         // rules out.
         g.lineTo(100, 100);
       },
       {{60, 20, BLACK}, {100, 60, BLACK}, {60, 60, WHITE}}},
      {"gradient line",
       [](Graphics& g) {
         g.lineStyle(10);
         // Follows lineStyle, which sets the thickness; the gradient then supplies the colour
         // along the line.
         g.lineGradientStyle(gradient("linear", {RED, BLUE}, 100, 100));
         g.moveTo(0, 50);
         g.lineTo(100, 50);
       },
       {{3, 50, RED, 12}, {97, 50, BLUE, 12}}},
      {"no thickness ends the lines",
       [](Graphics& g) {
         g.lineStyle(4, BLACK);
         // No value is different from 0 here: 0 gives a hairline, as in the case above, while
         // nullopt turns lines off.
         g.lineStyle(std::nullopt);
         g.moveTo(20, 20);
         g.lineTo(100, 20);
       },
       {{60, 20, WHITE}}},
  };
  for (const auto& c : cases) {
    auto s = shape(c.draw);
    expectPixels(c.name, c.probes);
    root->removeChild(s);
  }
}

TEST_F(GraphicsTest, ScaleModesKeepOrScaleTheLineWidth) {
  // Scaled five times, a 2 pixel line is 10 pixels wide; "none" keeps it at 2 and a hairline
  // stays one pixel.
  struct Case {
    const char* mode;
    double thickness;
    uint32_t threeAway;
  };
  for (const Case& c :
       {Case{"normal", 2, BLACK}, Case{"none", 2, WHITE}, Case{"normal", 0, WHITE}}) {
    auto s = shape([&](Graphics& g) {
      g.lineStyle(c.thickness, BLACK, 1, false, c.mode);
      // 10.1 * 5 = 50.5 is the centre of stage row 50, so the thin lines fill that row fully after
      // scaling.
      g.moveTo(0, 10.1);
      g.lineTo(40, 10.1);
    });
    s->setScaleX(5);
    s->setScaleY(5);
    expectPixels(std::string(c.mode) + " " + std::to_string(c.thickness),
                 {{100, 50, BLACK}, {100, 53, c.threeAway}});
    root->removeChild(s);
  }
}

TEST_F(GraphicsTest, TransformsAlphaContainersAndScrollRect) {
  // A 20 by 10 rectangle scaled twice across, then turned a quarter clockwise around (100, 100):
  // it covers x 90..100, y 100..140.
  auto turned = shape([](Graphics& g) {
    g.beginFill(RED);
    g.drawRect(0, 0, 20, 10);
  });
  // Scaling applies before the rotation, so the corner (20, 10) goes to (40, 10) and then to (100
  // - 10, 100 + 40). The other order would cover y 100 to 120, and the probe at (95, 138) would be
  // white.
  turned->setX(100), turned->setY(100), turned->setScaleX(2), turned->setRotation(90);
  expectPixels("rotated and scaled",
               {{95, 120, RED}, {95, 138, RED}, {105, 120, WHITE}, {120, 105, WHITE}});
  root->removeChild(turned);

  auto parent = std::make_shared<Sprite>();
  parent->setX(200), parent->setY(50), parent->setScaleX(2), parent->setScaleY(2);
  auto child = std::make_shared<Shape>();
  child->graphics()->beginFill(BLUE);
  child->graphics()->drawRect(0, 0, 10, 10);
  // The parent's scale applies to the child's position as well as to its size: x runs from 200 + 2
  // * 10 = 220 to 240 and y from 70 to 90.
  child->setX(10), child->setY(10);
  parent->addChild(child);
  root->addChild(parent);
  expectPixels("nested containers", {{230, 80, BLUE}, {215, 65, WHITE}, {245, 85, WHITE}});

  // A translucent container shows overlapping children as one layer.
  auto second = std::make_shared<Shape>();
  second->graphics()->beginFill(BLUE);
  second->graphics()->drawRect(5, 0, 10, 10);
  second->setX(10), second->setY(10);
  parent->addChild(second);
  parent->setAlpha(0.5);
  // The children overlap between x 230 and 240. Applying the alpha to each child alone would make
  // (235, 75) darker, about 0x3F3FFF, than its neighbours.
  expectPixels("container alpha",
               {{225, 75, 0x7F7FFF, 2}, {235, 75, 0x7F7FFF, 2}, {245, 75, 0x7F7FFF, 2}});
  root->removeChild(parent);

  // Red then blue halves; the window (80, 0, 40, 40) shows the seam in its middle.
  auto scrolled = std::make_shared<Sprite>();
  scrolled->graphics()->beginFill(RED);
  scrolled->graphics()->drawRect(0, 0, 100, 200);
  scrolled->graphics()->beginFill(BLUE);
  scrolled->graphics()->drawRect(100, 0, 100, 200);
  scrolled->setX(10), scrolled->setY(10);
  // The window's left edge moves to the sprite's x of 10, so the seam at 100 shows at 10 + (100 -
  // 80) = 30. Beyond 50 in either direction the content is cut off.
  scrolled->setScrollRect(std::make_shared<Rectangle>(80, 0, 40, 40));
  root->addChild(scrolled);
  expectPixels("scrollRect", {{20, 20, RED}, {40, 20, BLUE}, {60, 20, WHITE}, {20, 60, WHITE}});
}

TEST_F(GraphicsTest, BoundsHoldHalfTheLineAndTheCurveItself) {
  Graphics g;
  g.lineStyle(10, BLACK);
  g.drawRect(0, 0, 100, 50);
  Bounds b = g.bounds();
  EXPECT_DOUBLE_EQ(b.minX, -5);
  EXPECT_DOUBLE_EQ(b.minY, -5);
  EXPECT_DOUBLE_EQ(b.width(), 110);
  EXPECT_DOUBLE_EQ(b.height(), 60);

  Graphics curve;
  curve.beginFill(RED);
  curve.moveTo(0, 0);
  curve.curveTo(50, 100, 100, 0);
  EXPECT_NEAR(curve.bounds().height(), 50, 1e-9);  // the curve's lowest point, not its control

  Graphics moved;
  // Moving the pen draws nothing, so its position must not stretch the bounds.
  moved.moveTo(500, 500);
  EXPECT_TRUE(moved.bounds().empty());

  auto s = shape([](Graphics& gr) {
    gr.beginFill(RED);
    gr.drawRect(0, 0, 100, 40);
  });
  // Setting a width changes the scale, not the drawing: 50 / 100 = 0.5.
  s->setWidth(50);
  EXPECT_DOUBLE_EQ(s->scaleX(), 0.5);
}

TEST_F(GraphicsTest, HitTestsFollowShapesAndTransforms) {
  auto circle = std::make_shared<Sprite>();
  circle->graphics()->beginFill(RED);
  circle->graphics()->drawCircle(0, 0, 50);
  circle->setX(200), circle->setY(200);
  root->addChild(circle);
  EXPECT_TRUE(circle->hitTestPoint(200, 200, true));
  EXPECT_TRUE(circle->hitTestPoint(240, 200, true));
  // The point is 45 away on both axes, within the box of 50, but 63.6 from the centre. The last
  // argument chooses between testing the box and testing the drawn shape.
  EXPECT_TRUE(circle->hitTestPoint(155, 155, false));  // inside the box
  EXPECT_FALSE(circle->hitTestPoint(155, 155, true));  // but off the circle

  circle->setScaleX(2);
  // The circle is now 100 wide to each side but still 50 high, so the hit area follows the scale
  // on one axis alone.
  EXPECT_TRUE(circle->hitTestPoint(290, 200, true));
  EXPECT_FALSE(circle->hitTestPoint(200, 260, true));

  auto ring = std::make_shared<Sprite>();
  ring->graphics()->beginFill(RED);
  ring->graphics()->drawCircle(0, 0, 50);
  ring->graphics()->drawCircle(0, 0, 25);
  ring->graphics()->lineStyle(6, BLACK);
  ring->graphics()->moveTo(100, -10);
  ring->graphics()->lineTo(100, 10);
  ring->setX(500), ring->setY(200);
  root->addChild(ring);
  EXPECT_FALSE(ring->hitTestPoint(500, 200, true));  // the even-odd hole
  // 35 from the centre lies between the radii 25 and 50, in the filled band.
  EXPECT_TRUE(ring->hitTestPoint(535, 200, true));
  // The line stands at x = 500 + 100 and is 6 wide, so it covers 597 to 603: 602 hits it and 606
  // misses.
  EXPECT_TRUE(ring->hitTestPoint(602, 200, true));  // on the line
  EXPECT_FALSE(ring->hitTestPoint(606, 200, true));

  // A click reaches the sprite only on its circle.
  int clicks = 0;
  circle->addEventListener("click", fn([&](const Value&) { ++clicks; }));
  // The circle is still stretched here. (110, 160) is inside its box, yet (90/100)² + (40/50)² =
  // 1.45 is more than 1, so pressing and releasing there must not count.
  for (auto [x, y] : {std::pair(200.0, 200.0), std::pair(110.0, 160.0)}) {
    Lib::injectMouse("mouseDown", x, y, true);
    Lib::injectMouse("mouseUp", x, y, false);
  }
  EXPECT_EQ(clicks, 1);
}

TEST_F(GraphicsTest, ChangesMarkTheDisplayChanged) {
  Graphics g;
  // Clears marks left by earlier work. The Graphics belongs to no display object, yet its changes
  // must still set the mark.
  takeInvalidation();
  g.beginFill(RED);
  g.drawRect(0, 0, 10, 10);
  EXPECT_TRUE(takeInvalidation());
  g.clear();
  EXPECT_TRUE(takeInvalidation());
  EXPECT_TRUE(g.empty());
}

TEST_F(GraphicsTest, BadArgumentsGiveClearErrors) {
  // Gives the call a new Graphics, so no state carries over between checks. Only Error is caught;
  // any other exception reaches GoogleTest and fails the test.
  auto errorOf = [](const std::function<void(Graphics&)>& f) -> std::string {
    Graphics g;
    try {
      f(g);
    } catch (const Error& e) {
      return e.message();
    }
    return "(no error)";
  };
  EXPECT_EQ(errorOf([](Graphics& g) { g.lineStyle(1, 0, 1, false, "normal", "flat"); }),
            "Invalid caps style \"flat\" (use \"round\", \"none\" or \"square\")");
  EXPECT_EQ(errorOf([](Graphics& g) {
              g.drawPath({1, 9}, {0, 0});
            }),
            "drawPath: unknown command 9 at index 1");
  EXPECT_EQ(errorOf([](Graphics& g) {
              // A move and a line take one pair each, so the two commands need four numbers and
              // the three given are refused.
              g.drawPath({1, 2}, {0, 0, 5});
            }),
            "drawPath: the commands need 4 numbers, the data holds 3");
  EXPECT_EQ(errorOf([](Graphics& g) {
              g.beginFill(0);
              // Six coordinates make three vertices, numbered 0 to 2, so 3 is the first index out
              // of range.
              g.drawTriangles({0, 0, 1, 0, 0, 1}, {0, 1, 3});
            }),
            "drawTriangles: index 3 is out of range for 3 vertices");
  EXPECT_EQ(errorOf([](Graphics& g) { g.beginBitmapFill(nullptr); }),
            "A bitmap fill needs a BitmapData, not null");
  EXPECT_EQ(errorOf([](Graphics& g) {
              auto gr = gradient("conic", {RED, BLUE}, 10, 10);
              g.beginGradientFill(gr);
            }),
            "Invalid gradient type \"conic\" (use \"linear\" or \"radial\")");
  // NaN coordinates draw nothing rather than break the frame.
  Graphics g;
  g.beginFill(RED);
  g.lineTo(std::nan(""), 5);
  g.drawRect(0, 0, std::nan(""), 5);
  // The fill was begun and the other arguments are finite, but neither shape may leave anything
  // behind.
  EXPECT_TRUE(g.empty());
}

TEST_F(GraphicsTest, ScriptsReachItByName) {
  auto s = std::make_shared<Shape>();
  Value g = s->graphics();
  const Value fill[] = {Value(0xFF0000)};
  callMember(g, "beginFill", fill);  // alpha defaults to 1
  const Value rect[] = {Value(0), Value(0), Value(20), Value(20)};
  callMember(g, "drawRect", rect);
  const Value line[] = {Value(2)};
  callMember(g, "lineStyle", line);  // black, round caps and joints
  const Value circle[] = {Value(50), Value(10), Value(5)};
  callMember(g, "drawCircle", circle);
  root->addChild(s);
  // The circle's top is at 10 - 5 = 5, so (50, 5) lies on the line. It shows black although no
  // colour was given and the red fill is still open.
  expectPixels("by name", {{10, 10, RED}, {50, 5, BLACK}});
  EXPECT_EQ(CapsStyle::staticClassInfo().getStatic("SQUARE").str(), "square");
  EXPECT_EQ(JointStyle::staticClassInfo().getStatic("MITER").str(), "miter");
  EXPECT_EQ(BlendMode::staticClassInfo().getStatic("HARDLIGHT").str(), "hardlight");
  EXPECT_EQ(InterpolationMethod::staticClassInfo().getStatic("LINEAR_RGB").str(), "linearRGB");
}

// The whole way from a script: numbers, tables and missing arguments crossing the binding.
TEST_F(GraphicsTest, ScriptsDrawThroughLibMedia) {
  test::ScriptHarness h;
  // The script adds its objects to the fixture's root, so expectPixels finds them on the stage and
  // TearDown removes them.
  h.define(Record::make({{"root", Value(root)}}));
  Value result = h.run(R"(
    local D, Geom = Lib.Media.Display, Lib.Media.Geom
    local shape = D.Shape.new()
    local g = shape.graphics
    g:beginFill(0xFF0000)
    g:drawRect(0, 0, 20, 20)
    local box = Geom.Matrix.new()
    box:createGradientBox(100, 20, 0, 0, 30)
    g:beginGradientFill(D.GradientType.LINEAR, {0xFF0000, 0x0000FF}, {1, 1}, {0, 255}, box)
    g:drawRect(0, 30, 100, 20)
    g:endFill()
    g:lineStyle(4, 0x000000, 1, false, D.LineScaleMode.NONE, D.CapsStyle.SQUARE)
    g:moveTo(0, 70)
    g:lineTo(100, 70)
    root:addChild(shape)
    local green = D.BitmapData.new(10, 10, false, 0x00FF00)
    local bitmap = D.Bitmap.new(green)
    bitmap.x = 200
    root:addChild(bitmap)
    local sheet = D.Tilesheet.new(green)
    sheet:addTileRect(Geom.Rectangle.new(0, 0, 10, 10))
    sheet:drawTiles(g, {300, 0, 0, 0.5}, false, D.Tilesheet.TILE_ALPHA)
    local png = green:encode(green.rect, D.BitmapData.PNG)
    return D.BitmapData._.fromBytes(png):getPixel32(5, 5)
  )");
  // The script passed 0x00FF00 without alpha for an opaque bitmap, encoded it and decoded it
  // again. Full alpha must come back with the green.
  EXPECT_EQ(result.toInt(), 0xFF00FF00);
  // The gradient ends get a wider tolerance because the probes sit 2 or 3 pixels in from them. The
  // tile at x = 300 has alpha 0.5, so green over white gives 0x7FFF7F.
  expectPixels("from a script", {{10, 10, RED},
                                 {2, 40, RED, 12},
                                 {97, 40, BLUE, 12},
                                 {50, 70, BLACK},
                                 {205, 5, 0x00FF00},
                                 {305, 5, 0x7FFF7F, 2}});
}

}  // namespace
}  // namespace brindle::display
