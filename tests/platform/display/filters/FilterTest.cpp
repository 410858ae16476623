/*
 * Draws small scenes and bitmaps with filters, colour transforms and blend modes, then compares
 * chosen pixels with colours worked out by hand. The stage tests hang their objects under a root
 * sprite that the fixture attaches to the shared stage and detaches again, so nothing they add
 * outlives a test. A scene has to be rendered before its pixels are read, which the probing helper
 * does itself. The bitmap tests skip the stage and read the output bitmap directly. Two tests also
 * watch the cache's build counter and the frame counter, to show when work is avoided.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/displaylist/Shape.h"
#include "platform/display/displaylist/Sprite.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/drawing/FilterCache.h"
#include "platform/display/filters/BlurFilter.h"
#include "platform/display/filters/ColorMatrixFilter.h"
#include "platform/display/filters/DropShadowFilter.h"
#include "platform/display/filters/GlowFilter.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {
namespace {

// These carry no alpha byte, and near() looks only at the low 24 bits, so they can be compared
// with stage pixels whatever the top byte holds.
constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0xFF0000, BLUE = 0x0000FF;

// Padding to six digits keeps leading zeros, so blue prints as 0000FF and not as FF.
std::string hex(uint32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06X", c);
  return buf;
}

// Compares channel by channel, so a large error in one channel cannot hide behind the other two.
// The casts to int matter: unsigned subtraction would wrap when b is the larger. With tolerance 3,
// 0x7F7F7F matches 0x808080, while 0x7F7F84 fails on blue, which is 4 off.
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
  // Used by probes that list only x, y and a colour; a row that needs a tighter or looser match
  // gives a fourth value.
  int tolerance = 8;
};

// A red square, 20 by 20, at (40, 40) of the stage.
ShapePtr redSquare() {
  auto s = std::make_shared<Shape>();
  s->graphics()->beginFill(RED);
  s->graphics()->drawRect(0, 0, 20, 20);
  // The rectangle is drawn from the shape's own origin, so the position alone places it. It fills
  // pixels 40 to 59 on both axes, the range the probes below rely on.
  s->setX(40);
  s->setY(40);
  return s;
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_shared<Sprite>();
    Lib::current()->addChild(root);
  }
  // Detaching the root also takes away whatever a test left under it, so the next test does not
  // find old squares on the stage.
  void TearDown() override { Lib::current()->removeChild(root); }

  void expectPixels(const std::string& name, const std::vector<Probe>& probes) {
    // Pixels show the last drawn frame, so rendering has to come before the probes. The checks do
    // not stop at the first mismatch, and one run reports each wrong probe.
    Lib::renderNow();
    for (const Probe& p : probes) {
      uint32_t got = Lib::pixel(p.x, p.y);
      EXPECT_TRUE(near(got, p.color, p.tolerance))
          << name << " at (" << p.x << ", " << p.y << "): " << hex(got) << ", expected " << hex(p.color);
    }
  }

  SpritePtr root;
};

// One opaque pixel in the middle of a transparent bitmap, blurred along one axis: it spreads
// by the box radius (half the blur amount) once per pass, and no further.
TEST_F(FilterTest, BlurOfADotSpreadsByTheRadiusPerPass) {
  // The expected spread is half the blur times the quality: blurX 4 at quality 3 reaches 2 * 3 = 6
  // pixels, and blurY 6 at quality 2 reaches 3 * 2 = 6. A blur of 1 has no radius, and quality 0
  // makes no pass, so both leave the dot alone.
  struct Case {
    double blurX, blurY;
    int quality, spreadX, spreadY;
  } cases[] = {
      {4, 0, 1, 2, 0}, {4, 0, 2, 4, 0}, {4, 0, 3, 6, 0}, {8, 0, 1, 4, 0},
      {0, 6, 2, 0, 6}, {1, 1, 3, 0, 0}, {6, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The dot has 20 clear pixels on each side and the widest spread is 6, so the bitmap's edge
    // never cuts the blur short.
    auto dot = std::make_shared<BitmapData>(41, 41, true, 0);
    dot->setPixel32(20, 20, 0xFFFFFFFF);
    auto out = std::make_shared<BitmapData>(41, 41, true, 0);
    auto filter = std::make_shared<BlurFilter>(c.blurX, c.blurY, c.quality);
    out->applyFilter(dot, dot->rect(), std::make_shared<Point>(0, 0), filter);
    std::string name = "blur " + std::to_string(c.blurX) + " x " + std::to_string(c.blurY) +
                       " quality " + std::to_string(c.quality);
    auto alphaAt = [&](int x, int y) { return out->getPixel32(x, y) >> 24; };
    // The farthest pixel reached must have some alpha and the one after it none. For blurX 4 at
    // quality 1, x = 22 and x = 18 are tinted while 23 and 17 stay clear. Each row spreads along
    // one axis at most, so adding both spreads still lands on that axis.
    EXPECT_GT(alphaAt(20 + c.spreadX, 20 + c.spreadY), 0u) << name;
    EXPECT_GT(alphaAt(20 - c.spreadX, 20 - c.spreadY), 0u) << name;
    EXPECT_EQ(alphaAt(21 + c.spreadX, 20), 0u) << name;
    EXPECT_EQ(alphaAt(20, 21 + c.spreadY), 0u) << name;
    EXPECT_EQ(alphaAt(19 - c.spreadX, 20), 0u) << name;
    // The blur spreads the dot's colour, never darkens it.
    EXPECT_EQ(out->getPixel32(20 + c.spreadX, 20 + c.spreadY) & 0xFFFFFF, 0xFFFFFFu) << name;
    // The predicted area has to agree with the pixels: a spread of 2 turns the 1 pixel rectangle
    // at x = 20 into one at 18 with width 5.
    auto rect = out->generateFilterRect(std::make_shared<Rectangle>(20, 20, 1, 1), filter);
    EXPECT_EQ(rect->x, 20 - c.spreadX) << name;
    EXPECT_EQ(rect->width, 1 + 2 * c.spreadX) << name;
    EXPECT_EQ(rect->height, 1 + 2 * c.spreadY) << name;
  }
}

TEST_F(FilterTest, ApplyFilterWritesTheGrownAreaAtTheDestinationAndChecksItsArguments) {
  auto src = std::make_shared<BitmapData>(10, 10, true, 0);
  src->fillRect(std::make_shared<Rectangle>(2, 2, 2, 2), 0xFF00FF00);
  auto dst = std::make_shared<BitmapData>(30, 30, false, 0xFFFFFFFF);
  auto shadow = std::make_shared<DropShadowFilter>(5, 0, 0x000000, 1, 0, 0);
  // The corner of the source rectangle, not of the source bitmap, lands on (10, 10). The green
  // block therefore fills columns 10 and 11 and its unblurred shadow columns 15 and 16, outside
  // the 2 by 2 area that was asked for.
  dst->applyFilter(src, std::make_shared<Rectangle>(2, 2, 2, 2), std::make_shared<Point>(10, 10), shadow);
  EXPECT_EQ(dst->getPixel(10, 10), 0x00FF00u);  // the source itself
  EXPECT_EQ(dst->getPixel(16, 10), 0x000000u);  // its shadow, 5 to the right
  EXPECT_EQ(dst->getPixel(10, 20), 0xFFFFFFu);  // untouched
  EXPECT_THROW(dst->applyFilter(src, src->rect(), std::make_shared<Point>(), nullptr), std::exception);
  EXPECT_THROW(dst->applyFilter(nullptr, src->rect(), std::make_shared<Point>(), shadow), std::exception);
  src->dispose();
  // The rectangle comes from dst here, so the call asks nothing of src once it is disposed; the
  // earlier checks still needed src->rect().
  EXPECT_THROW(dst->applyFilter(src, dst->rect(), std::make_shared<Point>(), shadow), std::exception);
}

// The filters array of a display object, drawn on the stage: each case gives the square its
// filters and probes the stage.
TEST_F(FilterTest, FiltersAreDrawnAroundDisplayObjects) {
  using Filters = std::vector<BitmapFilterPtr>;
  struct Case {
    const char* name;
    Filters filters;
    std::vector<Probe> probes;
  };
  // Angles run clockwise from the right, as y points down: distance 10 at 90 degrees moves the
  // shadow to rows 50 to 69, so row 69 is black and 72 white. At 225 degrees a distance of
  // sqrt(200) is 10 left and 10 up. The flags after strength and quality are inner and knockout,
  // then hidden object for the shadow. Knockout clears the square's own area even where the shadow
  // lies under it, hence white at (50, 55), while hiding the object leaves that pixel black.
  const std::vector<Case> cases = {
      {"shadow down at distance 10",
       {std::make_shared<DropShadowFilter>(10, 90, BLACK, 1, 0, 0)},
       {{50, 50, RED}, {50, 65, BLACK}, {50, 69, BLACK}, {50, 72, WHITE}, {50, 35, WHITE}}},
      {"shadow right at distance 8",
       {std::make_shared<DropShadowFilter>(8, 0, BLUE, 1, 0, 0)},
       {{50, 50, RED}, {64, 50, BLUE}, {66, 50, BLUE}, {69, 50, WHITE}, {35, 50, WHITE}}},
      {"shadow up and left at 45 degrees behind",
       {std::make_shared<DropShadowFilter>(std::sqrt(200.0), 225, BLACK, 1, 0, 0)},
       {{50, 50, RED}, {32, 32, BLACK}, {45, 45, RED}, {62, 62, WHITE}}},
      {"shadow with the object hidden",
       {std::make_shared<DropShadowFilter>(10, 90, BLACK, 1, 0, 0, 1, 1, false, false, true)},
       {{50, 45, WHITE}, {50, 55, BLACK}}},
      {"shadow knocked out",
       {std::make_shared<DropShadowFilter>(10, 90, BLACK, 1, 0, 0, 1, 1, false, true)},
       {{50, 45, WHITE}, {50, 55, WHITE}, {50, 65, BLACK}}},
      {"half transparent shadow",
       {std::make_shared<DropShadowFilter>(10, 90, BLACK, 0.5, 0, 0)},
       {{50, 65, 0x808080, 3}}},
      {"glow around",
       {std::make_shared<GlowFilter>(BLUE, 1, 8, 8, 2, 1)},
       {{50, 50, RED}, {38, 50, 0x8080FF, 60}, {30, 50, WHITE}}},
      {"glow knocked out",
       {std::make_shared<GlowFilter>(BLUE, 1, 8, 8, 2, 1, false, true)},
       {{50, 50, WHITE}, {45, 45, WHITE}, {39, 50, 0x2020FF, 24}}},
      {"inner glow",
       {std::make_shared<GlowFilter>(BLUE, 1, 8, 8, 2, 1, true)},
       {{50, 50, RED}, {40, 50, 0x2000E0, 24}, {38, 50, WHITE}}},
      {"inner glow knocked out",
       {std::make_shared<GlowFilter>(BLUE, 1, 8, 8, 2, 1, true, true)},
       {{50, 50, WHITE}, {40, 50, 0x2020FF, 24}}},
      {"inner shadow",
       {std::make_shared<DropShadowFilter>(6, 90, BLACK, 1, 0, 0, 1, 1, true)},
       {{50, 42, BLACK}, {50, 50, RED}, {50, 62, WHITE}}},
      {"colour matrix swaps red and blue",
       {std::make_shared<ColorMatrixFilter>(std::vector<double>{0, 0, 1, 0, 0,  //
                                                                0, 1, 0, 0, 0,  //
                                                                1, 0, 0, 0, 0,  //
                                                                0, 0, 0, 1, 0})},
       {{50, 50, BLUE}, {35, 50, WHITE}}},
      {"blur then shadow",
       {std::make_shared<BlurFilter>(0, 0), std::make_shared<DropShadowFilter>(10, 90, BLACK, 1, 0, 0)},
       {{50, 50, RED}, {50, 65, BLACK}}},
  };
  for (const Case& c : cases) {
    auto s = redSquare();
    s->setFilters(c.filters);
    root->addChild(s);
    expectPixels(c.name, c.probes);
    // The square goes before the next case, whose white probes would otherwise hit this one's
    // drawing.
    root->removeChild(s);
  }
}

TEST_F(FilterTest, TheFilteredDrawingIsKeptUntilTheObjectOrItsFiltersChange) {
  auto s = redSquare();
  s->setFilters({std::make_shared<BlurFilter>(8, 8, 2)});
  root->addChild(s);
  // An unfiltered neighbour, there so that a change elsewhere on the stage can be shown not to
  // rebuild the cache of s.
  auto other = redSquare();
  root->addChild(other);
  Lib::renderNow();
  // A fatal check, because the lines below dereference the cache. It exists only while the object
  // has filters, as the end of this test shows.
  ASSERT_NE(s->filterCache(), nullptr);
  EXPECT_EQ(s->filterCache()->builds, 1u);
  // Moving it, or anything else changing, draws it from the cache.
  s->setX(100.4);
  other->setX(300);
  Lib::renderNow();
  EXPECT_EQ(s->filterCache()->builds, 1u);
  // The blur reaches 4 * 2 = 8 pixels in from each edge and this probe is about 10 from them, so
  // it still reads the pure fill colour.
  EXPECT_TRUE(near(Lib::pixel(110, 50), RED, 8));
  // Its drawing, its colours or its filters: drawn again.
  s->graphics()->beginFill(BLUE);
  // Covers the red rectangle exactly, so the bounds stay the same and only the content differs.
  s->graphics()->drawRect(0, 0, 20, 20);
  Lib::renderNow();
  EXPECT_EQ(s->filterCache()->builds, 2u);
  EXPECT_TRUE(near(Lib::pixel(110, 50), BLUE, 8));
  // The zero multipliers drop the drawn colour and the offset of 255 puts pure green in its place,
  // so a stale blue cache would show at the probe.
  s->setColorTransform(ColorTransform(0, 0, 0, 1, 0, 255, 0));
  Lib::renderNow();
  EXPECT_EQ(s->filterCache()->builds, 3u);
  EXPECT_TRUE(near(Lib::pixel(110, 50), 0x00FF00, 8));
  auto blur = std::make_shared<BlurFilter>(8, 8, 2);
  s->setFilters({blur});
  Lib::renderNow();
  EXPECT_EQ(s->filterCache()->builds, 1u);  // a new cache for the new filters
  // A filter changed after it was given changes nothing: the object keeps its own copy.
  blur->blurX = 60;
  Lib::renderNow();
  EXPECT_EQ(s->filterCache()->builds, 1u);
  s->setFilters({});
  EXPECT_EQ(s->filterCache(), nullptr);
}

// A static filtered scene draws no frames at all.
TEST_F(FilterTest, AStaticFilteredSceneDrawsNothing) {
  auto s = redSquare();
  s->setFilters({std::make_shared<GlowFilter>(), std::make_shared<DropShadowFilter>()});
  root->addChild(s);
  // This first step draws the new square and builds its cache. The frame count is read afterwards,
  // and the checks below compare with that reading, not with a fixed number.
  Lib::step();
  int64_t drawn = Lib::framesDrawn();
  for (int i = 0; i < 5; ++i) Lib::step();
  EXPECT_EQ(Lib::framesDrawn(), drawn);
  EXPECT_EQ(s->filterCache()->builds, 1u);
  // A move needs one new frame, but the filtered drawing is reused, so the build count stays at 1.
  s->setY(41);
  Lib::step();
  EXPECT_EQ(Lib::framesDrawn(), drawn + 1);
  EXPECT_EQ(s->filterCache()->builds, 1u);
}

// Colour transforms by pixels: the square's own, and its parents' concatenated.
TEST_F(FilterTest, ColourTransformsAreAppliedWhenDrawing) {
  // Transforms run from the object outwards and are not clamped between levels. A red of 255 with
  // offset 255 becomes 510, and the parent's half brings it back to 255; clamping early would give
  // 0x80. Three halves give 255 / 8, about 0x20. Left out values default to multiplier 1 and
  // offset 0.
  struct Case {
    const char* name;
    ColorTransform own, parent, grandparent;
    uint32_t expected;
  } cases[] = {
      {"identity", {}, {}, {}, RED},
      {"red halved", {0.5}, {}, {}, 0x800000},
      {"green offset", {1, 1, 1, 1, 0, 255, 0}, {}, {}, 0xFFFF00},
      {"solid colour", {0, 0, 0, 1, 0, 0, 255}, {}, {}, BLUE},
      {"alpha halved over white", {1, 1, 1, 0.5}, {}, {}, 0xFF8080},
      {"parent halves the child's offset", {1, 1, 1, 1, 0, 200, 0}, {0.5, 0.5, 0.5}, {}, 0x806400},
      {"three levels multiply", {0.5}, {0.5}, {0.5}, 0x200000},
      {"offset beyond the range, then halved", {1, 1, 1, 1, 255}, {0.5}, {}, 0xFF0000},
  };
  for (const Case& c : cases) {
    auto grand = std::make_shared<Sprite>();
    auto parent = std::make_shared<Sprite>();
    auto s = redSquare();
    s->setColorTransform(c.own);
    parent->setColorTransform(c.parent);
    grand->setColorTransform(c.grandparent);
    parent->addChild(s);
    grand->addChild(parent);
    root->addChild(grand);
    // The second probe lies outside the square and allows no difference, so a transform that leaks
    // onto the stage fails.
    expectPixels(c.name, {{50, 50, c.expected, 3}, {30, 30, WHITE, 0}});
    root->removeChild(grand);
  }
}

TEST_F(FilterTest, BlendModesLayTheObjectOverWhatIsBelow) {
  // Results are worked out per channel. "add" of 0x804020 and 0x204080 gives A0, 80, A0;
  // "multiply" of 0x80 by 0x80 gives 0x40; "darken" keeps the smaller value of each channel and
  // "lighten" the larger.
  struct Case {
    const char* mode;
    uint32_t below, top, expected;
  } cases[] = {
      {"normal", 0x808080, 0x00FF00, 0x00FF00},   {"add", 0x804020, 0x204080, 0xA080A0},
      {"multiply", 0x808080, 0xFF8000, 0x804000}, {"screen", 0x000080, 0x800000, 0x800080},
      {"darken", 0x40C040, 0x808080, 0x408040},   {"lighten", 0x40C040, 0x808080, 0x80C080},
      {"difference", 0xFFFFFF, 0xFF0000, 0x00FFFF},
      {"subtract", 0x808080, 0x00FF00, 0x00FF00},  // no Cairo operator: drawn as normal
      {"erase", 0x808080, 0x00FF00, 0x808080},     // nothing to erase without a layer
  };
  for (const Case& c : cases) {
    auto under = std::make_shared<Shape>();
    under->graphics()->beginFill(c.below);
    under->graphics()->drawRect(0, 0, 100, 100);
    auto over = std::make_shared<Shape>();
    over->graphics()->beginFill(c.top);
    over->graphics()->drawRect(10, 10, 20, 20);
    over->setBlendMode(c.mode);
    root->addChild(under);
    // Added after `under`, so it is drawn on top. It covers pixels 10 to 29, which leaves (50, 50)
    // to show the lower colour unchanged.
    root->addChild(over);
    expectPixels(c.mode, {{20, 20, c.expected, 3}, {50, 50, c.below, 0}});
    root->removeChild(under);
    root->removeChild(over);
  }
  // Inside a layer, "erase" cuts through what the layer drew down to what lies below it.
  auto layer = std::make_shared<Sprite>();
  layer->setBlendMode("layer");
  auto fill = std::make_shared<Shape>();
  fill->graphics()->beginFill(BLUE);
  fill->graphics()->drawRect(0, 0, 100, 100);
  auto hole = std::make_shared<Shape>();
  // The colour of the eraser must not appear: the probe expects the white stage, so black here
  // would reveal that it was painted and not cut out.
  hole->graphics()->beginFill(BLACK);
  hole->graphics()->drawRect(10, 10, 20, 20);
  hole->setBlendMode("erase");
  layer->addChild(fill);
  layer->addChild(hole);
  root->addChild(layer);
  expectPixels("erase in a layer", {{20, 20, WHITE, 0}, {50, 50, BLUE, 0}});
  EXPECT_THROW(hole->setBlendMode("sparkle"), std::exception);
}

}  // namespace
}  // namespace brindle::display
