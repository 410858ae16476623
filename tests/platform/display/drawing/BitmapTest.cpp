/*
 * Checks bitmap pixels, drawing, encoding and display by writing known values and reading them
 * back. Results come back two ways: getPixel32 reads a bitmap directly with its alpha, while
 * Lib::pixel reads the stage as plain RGB and needs Lib::renderNow first. The fixture hangs a new
 * sprite under the shared stage for a test and removes it afterwards, so what one test shows does
 * not reach the next. Table-driven tests keep a name with their numbers so that a failure says
 * which case broke. Expected failures go through errorOf, which turns the thrown error into text
 * to compare.
 */
#include "platform/display/drawing/BitmapData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Env.h"
#include "core/Convert.h"
#include "core/ErrorOf.h"
#include "core/Record.h"
#include "platform/display/drawing/Bitmap.h"
#include "platform/display/geom/ColorTransform.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"
#include "platform/display/displaylist/Shape.h"

#include "platform/display/window/Lib.h"
#include "platform/display/drawing/Tilesheet.h"

namespace brindle::display {
namespace {

// These carry no alpha byte, which matches Lib::pixel. A getPixel32 result has alpha on top, so
// opaque red there is 0xFFFF0000 and does not equal RED.
constexpr uint32_t WHITE = 0xFFFFFF, RED = 0xFF0000, BLUE = 0x0000FF;

// A 16 by 16 progressive JPEG: the upper half red, the lower half blue.
const unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
    0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06,
    0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0b, 0x08, 0x09, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x06, 0x08,
    0x0b, 0x0c, 0x0b, 0x0a, 0x0c, 0x09, 0x0a, 0x0a, 0x0a, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0a, 0x07, 0x06, 0x07, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0xff, 0xc2,
    0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xff, 0xc4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0xff, 0xc4, 0x00, 0x17, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x07,
    0x08, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x10, 0x03, 0x10, 0x00, 0x00, 0x01, 0x8b,
    0xe5, 0x3d, 0xfc, 0x24, 0x35, 0x52, 0x6b, 0x8f, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xff, 0xda,
    0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x05, 0x02, 0x1f, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xff,
    0xda, 0x00, 0x08, 0x01, 0x03, 0x01, 0x01, 0x3f, 0x01, 0x1f, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20,
    0xff, 0xda, 0x00, 0x08, 0x01, 0x02, 0x01, 0x01, 0x3f, 0x01, 0x1f, 0xff, 0xc4, 0x00, 0x14, 0x10,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x20, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x06, 0x3f, 0x02, 0x1f, 0xff, 0xc4, 0x00, 0x14,
    0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x20, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x21, 0x1f, 0xff, 0xda, 0x00,
    0x0c, 0x03, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x10, 0x00, 0x0f, 0xff, 0xc4, 0x00,
    0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x20, 0xff, 0xda, 0x00, 0x08, 0x01, 0x03, 0x01, 0x01, 0x3f, 0x10, 0x1f, 0xff, 0xc4,
    0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x20, 0xff, 0xda, 0x00, 0x08, 0x01, 0x02, 0x01, 0x01, 0x3f, 0x10, 0x1f, 0xff,
    0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x20, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x10, 0x1f,
    0xff, 0xd9};

// Eight digits show the alpha byte too, so a failure message tells a wrong alpha from a wrong
// colour. Eight digits and the terminator fit the 16 bytes.
std::string hex(uint32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", c);
  return buf;
}

// Compares alpha, red, green and blue one by one, and the tolerance is inclusive. Comparing the
// whole numbers would not do: 0x80000000 and 0x7F000000 differ by one step of alpha but by
// millions as integers.
bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {24, 16, 8, 0}) {
    // The casts come before the subtraction because the channels are unsigned. 0x7F minus 0x80 has
    // to give -1, not a huge positive number that fails the range check.
    int d = static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// The defaults give an opaque white bitmap that can still hold alpha. Bad sizes throw from the
// BitmapData constructor, so errors pass straight through this helper.
BitmapDataPtr make(int w, int h, bool transparent = true, uint32_t fill = 0xFFFFFFFF) {
  return std::make_shared<BitmapData>(w, h, transparent, fill);
}

RectanglePtr rect(double x, double y, double w, double h) {
  return std::make_shared<Rectangle>(x, y, w, h);
}

PointPtr point(double x, double y) {
  return std::make_shared<Point>(x, y);
}

// GoogleTest builds a new fixture object for each test and calls TearDown even when an ASSERT
// ended the test early, so the shared stage gets its sprite removed in that case as well.
class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_shared<Sprite>();
    Lib::current()->addChild(root);
  }
  void TearDown() override { Lib::current()->removeChild(root); }
  SpritePtr root;
};

// Scaling colours by alpha loses precision, hence the tolerance of 1. Green 0x80 at alpha 0x80 is
// held as 128 * 128 / 255, about 64, and comes back as 64 * 255 / 128 = 127.5, which may round to
// either neighbour. At alpha 0 no colour can be recovered, so the pixel reads as 0.
TEST_F(BitmapTest, StoresPixelsPremultipliedAndAnswersThemUnpremultiplied) {
  struct Case {
    const char* name;
    bool transparent;
    uint32_t fill, written, read;
  };
  const Case cases[] = {
      {"transparent keeps alpha", true, 0, 0x80FF8040, 0x80FF8040},
      {"fully transparent reads as 0", true, 0, 0x00FF8040, 0x00000000},
      {"opaque drops alpha", false, 0, 0x80FF8040, 0xFFFF8040},
      {"opaque fill drops alpha", false, 0x20123456, 0, 0xFF123456},
      {"transparent fill", true, 0x80123456, 0, 0x80123456},
  };
  for (const Case& c : cases) {
    auto b = make(4, 4, c.transparent, c.fill);
    // A written value of 0 means that nothing is written, so those cases read back the fill colour
    // itself.
    if (c.written) b->setPixel32(1, 2, c.written);
    uint32_t got = b->getPixel32(1, 2);
    EXPECT_TRUE(near(got, c.read, 1)) << c.name << ": " << hex(got);
  }
  auto b = make(4, 4, true, 0x80000000);
  b->setPixel(0, 0, 0xFF0000);  // keeps the pixel's alpha
  // Exact equality works here because a full channel survives the scaling: 255 becomes 128 at
  // alpha 0x80, and 128 * 255 / 128 is 255 again.
  EXPECT_EQ(b->getPixel32(0, 0), 0x80FF0000u);
  EXPECT_EQ(b->getPixel(0, 0), 0xFF0000u);
  b->setPixel32(9, 9, 0xFFFFFFFF);  // outside: ignored
  EXPECT_EQ(b->getPixel32(9, 9), 0u);
  EXPECT_EQ(b->getPixel32(-1, 0), 0u);
  EXPECT_EQ(b->rect()->width, 4);
}

TEST_F(BitmapTest, RefusesBadDimensions) {
  // The pairs break one limit at a time: zero width, zero height, a negative width, and one more
  // than the largest size. The message has to repeat the numbers that were passed.
  for (auto [w, h] : {std::pair(0, 10), std::pair(10, 0), std::pair(-1, 5), std::pair(8193, 1)}) {
    EXPECT_EQ(errorOf([&] { make(w, h); }), "Invalid BitmapData dimensions: " + std::to_string(w) +
                                                " x " + std::to_string(h) +
                                                " (width and height must be 1 to 8192)");
  }
  // The upper limit is inclusive, so 8192 must be accepted where 8193 was refused.
  EXPECT_EQ(make(8192, 1)->width(), 8192);
  // From a script, a missing size is 0.
  EXPECT_NE(errorOf([] { BitmapData::staticClassInfo().construct({}); }).find("Invalid BitmapData"),
            std::string::npos);
}

TEST_F(BitmapTest, FillsAndCopiesClippedRectangles) {
  auto b = make(10, 10, true, 0);
  // The rectangle runs from -5 up to 3 on both axes, so after clipping only columns and rows 0 to
  // 2 are filled. (2, 2) is the last pixel inside and (3, 3) the first one outside.
  b->fillRect(rect(-5, -5, 8, 8), 0xFFFF0000);
  EXPECT_EQ(b->getPixel32(2, 2), 0xFFFF0000u);
  EXPECT_EQ(b->getPixel32(3, 3), 0u);

  // The source rectangle hangs over the source's left edge and the destination's top edge.
  auto src = make(4, 4, true, 0xFF00FF00);
  auto dst = make(10, 10, true, 0);
  // Clipping the source must shift the destination by the same amount. Source columns -2 and -1 do
  // not exist, so columns 0 and 1 land at 5 + 2 = 7 and 8. Row 0 would land at -1 and is dropped,
  // which leaves source rows 1 to 3 on destination rows 0 to 2.
  dst->copyPixels(src, rect(-2, 0, 4, 4), point(5, -1));
  EXPECT_EQ(dst->getPixel32(7, 0), 0xFF00FF00u);
  EXPECT_EQ(dst->getPixel32(8, 0), 0xFF00FF00u);
  EXPECT_EQ(dst->getPixel32(6, 0), 0u);  // where the missing source columns would have gone
  EXPECT_EQ(dst->getPixel32(7, 3), 0u);

  // Replacing versus laying over.
  auto half = make(2, 2, true, 0x800000FF);
  auto base = make(2, 2, true, 0xFFFF0000);
  // Without the last argument the source replaces the destination, alpha included, so the opaque
  // red beneath leaves no trace.
  base->copyPixels(half, nullptr, point(0, 0));
  EXPECT_TRUE(near(base->getPixel32(0, 0), 0x800000FF, 1));
  // The copy above overwrote the red, so it has to be put back before the blending is tested. A
  // null rectangle stands for the whole bitmap.
  base->fillRect(nullptr, 0xFFFF0000);
  base->copyPixels(half, nullptr, point(0, 0), nullptr, nullptr, true);
  // Blue at alpha 128 / 255 covers about half: blue becomes 128 (0x80), red keeps 255 - 128 = 127
  // (0x7F), and the result stays opaque because the base was.
  EXPECT_TRUE(near(base->getPixel32(0, 0), 0xFF7F0080, 1)) << hex(base->getPixel32(0, 0));

  // An alpha bitmap masks the copy.
  auto mask = make(2, 1, true, 0);
  // Just the first mask pixel gets alpha. The second stays at alpha 0 and must block the green
  // there.
  mask->setPixel32(0, 0, 0xFF000000);
  auto masked = make(2, 1, true, 0);
  masked->copyPixels(make(2, 1, true, 0xFF00FF00), nullptr, point(0, 0), mask, point(0, 0));
  EXPECT_EQ(masked->getPixel32(0, 0), 0xFF00FF00u);
  EXPECT_EQ(masked->getPixel32(1, 0), 0u);

  // A copy onto itself that overlaps reads the pixels as they were.
  auto strip = make(4, 1, true, 0);
  for (int i = 0; i < 4; ++i) strip->setPixel32(i, 0, 0xFF000000u | uint32_t(i + 1));
  // The strip holds 1, 2, 3, 4 and must become 1, 1, 2, 3. Copying left to right in place would
  // read pixels it had just overwritten and smear the 1 to the end, so pixel 3 tells the two
  // apart.
  strip->copyPixels(strip, rect(0, 0, 3, 1), point(1, 0));
  EXPECT_EQ(strip->getPixel32(1, 0), 0xFF000001u);
  EXPECT_EQ(strip->getPixel32(3, 0), 0xFF000003u);
}

TEST_F(BitmapTest, ClonesAndDisposes) {
  auto b = make(3, 3, true, 0xFF112233);
  auto copy = b->clone();
  // Changing the original after cloning shows that the clone owns its pixels.
  b->setPixel32(0, 0, 0);
  EXPECT_EQ(copy->getPixel32(0, 0), 0xFF112233u);

  // The display object takes the data while it is still valid, so the checks below cover a Bitmap
  // whose data is disposed under it.
  auto shown = std::make_shared<Bitmap>(b);
  b->dispose();
  b->dispose();  // twice does nothing
  EXPECT_TRUE(b->disposed());
  EXPECT_EQ(errorOf([&] { b->width(); }), "Invalid BitmapData: it has been disposed");
  EXPECT_EQ(errorOf([&] { b->getPixel(0, 0); }), "Invalid BitmapData: it has been disposed");
  // The source is checked as well as the target: the bitmap drawn into is still alive here.
  EXPECT_EQ(errorOf([&] { copy->draw(b); }), "Invalid BitmapData: it has been disposed");
  EXPECT_TRUE(shown->selfBounds().empty());
  root->addChild(shown);
  Lib::renderNow();  // draws nothing, and does not fail
  EXPECT_EQ(Lib::pixel(1, 1), WHITE);
}

TEST_F(BitmapTest, DrawsDisplayObjectsAndBitmaps) {
  // The shape's own position and alpha do not count; the matrix does.
  auto s = std::make_shared<Shape>();
  s->graphics()->beginFill(RED);
  s->graphics()->drawRect(0, 0, 4, 4);
  s->setX(100), s->setAlpha(0.5);
  auto b = make(10, 10, true, 0);
  // The matrix moves the 4 by 4 square to 3..6 on both axes, so (2, 2) and (7, 7) lie just outside
  // it. If the shape's own x of 100 counted, nothing would land in the bitmap at all.
  b->draw(s, std::make_shared<Matrix>(1, 0, 0, 1, 3, 3));
  EXPECT_EQ(b->getPixel32(4, 4), 0xFFFF0000u);
  EXPECT_EQ(b->getPixel32(2, 2), 0u);
  EXPECT_EQ(b->getPixel32(7, 7), 0u);

  struct Case {
    const char* name;
    std::function<void(BitmapData&)> draw;
    int x, y;
    uint32_t expected;
  };
  auto red = make(4, 4, true, 0xFFFF0000);
  // The source is a 4 by 4 red square on white. Its overlap with the clip (2, 2, 5, 5) is 2..3 on
  // both axes, so (1, 1) stays white and (3, 3) turns red. Subtracting red from white leaves
  // 0x00FFFF. Doubled in size the square covers 0..7, which makes (7, 7) its last pixel.
  const Case cases[] = {
      {"colour transform",
       [&](BitmapData& d) {
         // The four multipliers come first, then the four offsets. Red becomes 255 * 0 = 0 and
         // blue 0 * 1 + 255 = 255, so the red square is drawn blue.
         d.draw(red, nullptr, Value(std::make_shared<ColorTransform>(0, 1, 1, 1, 0, 0, 255, 0)));
       },
       1, 1, 0xFF0000FF},
      {"clip rectangle", [&](BitmapData& d) { d.draw(red, nullptr, {}, "", rect(2, 2, 5, 5)); }, 1,
       1, 0xFFFFFFFF},
      {"inside the clip", [&](BitmapData& d) { d.draw(red, nullptr, {}, "", rect(2, 2, 5, 5)); }, 3,
       3, 0xFFFF0000},
      {"erase", [&](BitmapData& d) { d.draw(red, nullptr, {}, "erase"); }, 1, 1, 0x00000000},
      {"multiply",
       [&](BitmapData& d) {
         // Multiplying white by red would give plain red, the same as normal drawing. Over grey
         // the red channel becomes 128 * 255 / 255 = 128 and the others 0.
         d.fillRect(nullptr, 0xFF808080);
         d.draw(red, nullptr, {}, "multiply");
       },
       1, 1, 0xFF800000},
      {"subtract", [&](BitmapData& d) { d.draw(red, nullptr, {}, "subtract"); }, 1, 1, 0xFF00FFFF},
      {"into itself",
       [&](BitmapData& d) {
         d.fillRect(rect(0, 0, 1, 1), 0xFF00FF00);
         // The green pixel at (0, 0) is shifted to (1, 1). Drawing a clone keeps the source fixed
         // while the target changes.
         d.draw(Value(d.clone()), std::make_shared<Matrix>(1, 0, 0, 1, 1, 1));
       },
       1, 1, 0xFF00FF00},
      {"scaled", [&](BitmapData& d) { d.draw(red, std::make_shared<Matrix>(2, 0, 0, 2, 0, 0)); }, 7,
       7, 0xFFFF0000},
  };
  for (const Case& c : cases) {
    // A new white bitmap for each case keeps one drawing from showing under the next.
    auto d = make(10, 10, true, 0xFFFFFFFF);
    c.draw(*d);
    EXPECT_TRUE(near(d->getPixel32(c.x, c.y), c.expected, 2))
        << c.name << ": " << hex(d->getPixel32(c.x, c.y));
  }
  // Colour transforms in place: an opaque bitmap keeps its alpha.
  auto opaque = make(2, 2, false, 0xFFFF0000);
  opaque->colorTransform(nullptr, Value(std::make_shared<ColorTransform>(0.5, 1, 1, 0.5)));
  // Red becomes 255 * 0.5 = 127.5 and reads back as 0x80, while the alpha multiplier of 0.5 has no
  // effect.
  EXPECT_EQ(opaque->getPixel32(0, 0), 0xFF800000u);
  auto clear = make(2, 2, true, 0xFFFF0000);
  // The rectangle holds just pixel (0, 0), so (1, 1) must keep its full alpha.
  clear->colorTransform(rect(0, 0, 1, 1), Value(std::make_shared<ColorTransform>(1, 1, 1, 0.5)));
  EXPECT_TRUE(near(clear->getPixel32(0, 0), 0x80FF0000, 1)) << hex(clear->getPixel32(0, 0));
  EXPECT_EQ(clear->getPixel32(1, 1), 0xFFFF0000u);

  EXPECT_EQ(errorOf([&] { b->draw(Value(3)); }),
            "draw: the source must be a display object or a BitmapData");
  EXPECT_EQ(errorOf([&] { b->draw(red, nullptr, {}, "glow"); }), "Invalid blend mode \"glow\"");
}

TEST_F(BitmapTest, ScrollsFloodFillsAndMovesPixelsAsBytes) {
  auto b = make(4, 4, true, 0);
  b->setPixel32(0, 0, 0xFF0000FF);
  // Scrolling copies (0, 0) to (2, 1) without clearing what it leaves behind.
  b->scroll(2, 1);
  EXPECT_EQ(b->getPixel32(2, 1), 0xFF0000FFu);
  EXPECT_EQ(b->getPixel32(0, 0), 0xFF0000FFu);  // the uncovered area keeps what it had
  b->scroll(-2, -1);
  EXPECT_EQ(b->getPixel32(0, 0), 0xFF0000FFu);

  // A wall splits the bitmap; the fill stays on its side.
  auto f = make(5, 5, true, 0xFFFFFFFF);
  for (int y = 0; y < 5; ++y) f->setPixel32(2, y, 0xFF000000);
  f->floodFill(0, 0, 0xFFFF0000);
  EXPECT_EQ(f->getPixel32(1, 4), 0xFFFF0000u);
  EXPECT_EQ(f->getPixel32(2, 2), 0xFF000000u);
  EXPECT_EQ(f->getPixel32(4, 0), 0xFFFFFFFFu);
  // The arguments are a mask and the colour to look for. The fill reached columns 0 and 1, so the
  // box around the red is 2 wide.
  EXPECT_EQ(f->getColorBoundsRect(0xFFFFFFFF, 0xFFFF0000)->width, 2);

  auto bytes = f->getPixels(rect(1, 0, 2, 1));
  ASSERT_EQ(bytes->length(), 8u);
  // Pixels go out as alpha, red, green, blue whatever the machine's byte order. The two pixels
  // read are (1, 0), filled red, and (2, 0), part of the black wall.
  EXPECT_EQ(bytes->data(), (std::vector<uint8_t>{255, 255, 0, 0, 255, 0, 0, 0}));
  auto g = make(2, 1, true, 0);
  g->setPixels(nullptr, bytes);
  EXPECT_EQ(g->getPixel32(0, 0), 0xFFFF0000u);
  EXPECT_EQ(g->getPixel32(1, 0), 0xFF000000u);
  // Two by two pixels need 16 bytes. The message still counts 8 after the earlier setPixels, so
  // that call did not use the bytes up.
  EXPECT_EQ(errorOf([&] { make(2, 2)->setPixels(nullptr, bytes); }),
            "setPixels: 8 bytes are too few for 2 x 2 pixels");
}

TEST_F(BitmapTest, LockedChangesMarkTheDisplayOnUnlock) {
  auto b = make(2, 2);
  // Taking the mark also clears it, so anything left by creating the bitmap or by an earlier test
  // cannot be mistaken for the locked write below.
  takeInvalidation();
  b->lock();
  b->setPixel32(0, 0, 0xFF000000);
  EXPECT_FALSE(takeInvalidation());
  b->unlock();
  EXPECT_TRUE(takeInvalidation());
  b->fillRect(nullptr, 0);
  EXPECT_TRUE(takeInvalidation());
}

TEST_F(BitmapTest, PngRoundTripKeepsEveryPixel) {
  // The loops vary alpha from 0 to 15 * 17 = 255 across and red from 0 to 15 * 16 = 240 downwards.
  // That puts fully transparent, partly transparent and opaque pixels in one image.
  auto b = make(16, 16, true, 0);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      b->setPixel32(x, y, uint32_t(x * 17) << 24 | uint32_t(y * 16) << 16 | 0x80FF);
  }
  auto png = b->encode(nullptr, Value("png"));
  // An ASSERT, because the next line indexes into the data and must not run on an empty result.
  ASSERT_GT(png->length(), 8u);
  EXPECT_EQ(png->data()[1], 'P');
  auto back = BitmapData::fromBytes(png);
  EXPECT_TRUE(back->transparent());
  for (int y = 0; y < 16; ++y) {
    // The reference is what the bitmap answers, not the value written, since alpha scaling has
    // already rounded it. PNG loses nothing, so another trip must not change a single bit.
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(back->getPixel32(x, y), b->getPixel32(x, y)) << x << ", " << y;
  }
  // An opaque bitmap comes back opaque; a part of it comes back as that part.
  auto opaque = make(8, 8, false, 0xFF336699);
  auto part = BitmapData::fromBytes(opaque->encode(rect(2, 2, 3, 4), Value("png")));
  EXPECT_FALSE(part->transparent());
  EXPECT_EQ(part->width(), 3);
  EXPECT_EQ(part->height(), 4);
  EXPECT_EQ(part->getPixel32(1, 1), 0xFF336699u);
}

TEST_F(BitmapTest, DecodesAndEncodesJpeg) {
  auto jpeg = std::make_shared<Bytes>(std::vector<uint8_t>(std::begin(kJpeg), std::end(kJpeg)));
  auto b = BitmapData::fromBytes(jpeg);
  EXPECT_EQ(b->width(), 16);
  EXPECT_EQ(b->height(), 16);
  EXPECT_FALSE(b->transparent());
  // Rows 2 and 13 lie well away from the seam between rows 7 and 8, where lossy compression may
  // mix the two colours.
  EXPECT_TRUE(near(b->getPixel32(8, 2), 0xFFFF0000, 8)) << hex(b->getPixel32(8, 2));
  EXPECT_TRUE(near(b->getPixel32(8, 13), 0xFF0000FF, 8)) << hex(b->getPixel32(8, 13));

  auto again = BitmapData::fromBytes(b->encode(nullptr, Value("jpg")));
  // This image has been through lossy compression twice, so it gets more room than the first
  // decode.
  EXPECT_TRUE(near(again->getPixel32(8, 2), 0xFFFF0000, 12));
  auto options = Record::make({{"quality", Value(50)}});
  EXPECT_EQ(b->encode(nullptr, Value(options))->data()[0], 0xFF);  // options with a quality: JPEG

  EXPECT_EQ(errorOf([] {
              // Searching with rfind from position 0 can match only at the start, so a result of 0
              // means that the message begins with this text. The decoder's own words after it are
              // left open.
              BitmapData::fromBytes(Bytes::ofString("not an image"));
            }).rfind("Could not decode the image: ", 0),
            0u);
  EXPECT_EQ(errorOf([&] { b->encode(nullptr, Value("bmp")); }),
            "encode: unsupported image format \"bmp\" (use \"png\" or \"jpg\")");
}

TEST_F(BitmapTest, BitmapsDrawAtTheirPlaceOnWholePixels) {
  auto data = make(20, 10, true, 0xFFFF0000);
  auto bitmap = std::make_shared<Bitmap>(data);
  // Snapped to (10, 20), the bitmap covers x 10..29 and y 20..29. The probes take the first and
  // last pixels inside and the neighbours just outside.
  bitmap->setX(10.4), bitmap->setY(20.4);
  root->addChild(bitmap);
  Lib::renderNow();
  EXPECT_EQ(Lib::pixel(10, 20), RED);  // snapped: no half-covered edge
  EXPECT_EQ(Lib::pixel(29, 29), RED);
  EXPECT_EQ(Lib::pixel(9, 20), WHITE);
  EXPECT_EQ(Lib::pixel(30, 20), WHITE);
  EXPECT_DOUBLE_EQ(bitmap->width(), 20);
  EXPECT_TRUE(bitmap->hitTestPoint(15, 25, true));
  EXPECT_FALSE(bitmap->hitTestPoint(35, 25, true));

  bitmap->setScaleX(2), bitmap->setScaleY(2), bitmap->setX(100), bitmap->setY(100);
  // The data changes after the bitmap has already been on screen, so the next frame must not reuse
  // the old pixels.
  data->setPixel32(0, 0, 0xFF0000FF);
  Lib::renderNow();
  // At double size pixel (0, 0) covers stage pixels 100 and 101 on both axes, so (103, 103)
  // belongs to the next one. The far corner is 100 + 40 - 1 by 100 + 20 - 1, which is (139, 119).
  EXPECT_EQ(Lib::pixel(101, 101), BLUE);
  EXPECT_EQ(Lib::pixel(103, 103), RED);
  EXPECT_EQ(Lib::pixel(139, 119), RED);

  auto byName = BitmapData::staticClassInfo().getStatic("PNG");
  EXPECT_EQ(byName.str(), "png");
  EXPECT_EQ(errorOf([&] { bitmap->setPixelSnapping("sometimes"); }),
            "Invalid pixel snapping \"sometimes\" (use \"auto\", \"always\" or \"never\")");
}

// A 64 by 32 sheet: the left square red, the right one blue, both with a one pixel black frame.
TilesheetPtr sheet() {
  auto data = make(64, 32, true, 0xFF000000);
  data->fillRect(rect(1, 1, 30, 30), 0xFFFF0000);
  data->fillRect(rect(33, 1, 30, 30), 0xFF0000FF);
  auto t = std::make_shared<Tilesheet>(data);
  t->addTileRect(rect(0, 0, 32, 32));
  // Ids follow the order of adding. This tile has a centre, so it is drawn around its position,
  // while tile 0 hangs down and right from its own.
  t->addTileRect(rect(32, 0, 32, 32), point(16, 16));
  return t;
}

TEST_F(BitmapTest, TilesheetDrawsTilesByTheirFlags) {
  using T = Tilesheet;
  struct Case {
    const char* name;
    int flags;
    // Numbers run as x, y and id for a tile, followed by whatever values the flags ask for.
    // TILE_RECT puts four rectangle numbers in place of the id, and TILE_NO_ID leaves it out.
    std::vector<double> data;
    std::vector<std::tuple<int, int, uint32_t>> probes;
  };
  // Tile 0 at (50, 50) spans 50 to 82 and tile 1, centred on (150, 50), spans 134 to 166. Scaled
  // by 2, tile 0 ends at 50 + 64 = 114, so 115 is white. A quarter turn about (100, 100) swings it
  // to the left, over x 68 to 100. With the origin (4, 4) an 8 pixel square at 50 starts at 46 and
  // ends at 54.
  const Case cases[] = {
      {"ids and centres",
       0,
       {50, 50, 0, 150, 50, 1},
       {{60, 60, RED}, {49, 60, WHITE}, {150, 50, BLUE}, {140, 40, BLUE}, {170, 50, WHITE}}},
      {"scale", T::TILE_SCALE, {50, 50, 0, 2}, {{100, 100, RED}, {115, 115, WHITE}}},
      {"rotation turns clockwise around the centre",
       T::TILE_ROTATION,
       {100, 100, 0, 3.14159265358979 / 2},
       {{85, 115, RED}, {115, 115, WHITE}}},
      {"alpha", T::TILE_ALPHA, {50, 50, 1, 0.5}, {{50, 50, 0x7F7FFF}}},
      {"tint", T::TILE_RGB, {50, 50, 0, 0.5, 1, 1}, {{60, 60, 0x7F0000}}},
      {"a 2 by 2 transform",
       T::TILE_TRANS_2x2,
       {50, 50, 0, 2, 0, 0, 1},
       {{110, 60, RED}, {60, 90, WHITE}}},
      {"rectangles in the data",
       T::TILE_RECT,
       {50, 50, 40, 8, 8, 8},
       {{54, 54, BLUE}, {60, 60, WHITE}}},
      {"rectangles with an origin",
       T::TILE_RECT | T::TILE_ORIGIN,
       {50, 50, 40, 8, 8, 8, 4, 4},
       {{47, 47, BLUE}, {55, 55, WHITE}}},
      {"no id draws tile 0", T::TILE_NO_ID | T::TILE_ALPHA, {50, 50, 1}, {{60, 60, RED}}},
  };
  auto t = sheet();
  for (const Case& c : cases) {
    auto s = std::make_shared<Sprite>();
    t->drawTiles(s->graphics(), c.data, false, c.flags);
    root->addChild(s);
    Lib::renderNow();
    for (auto [x, y, color] : c.probes) {
      uint32_t got = Lib::pixel(x, y);
      EXPECT_TRUE(near(got, color, 3)) << c.name << " at (" << x << ", " << y << "): " << hex(got);
    }
    // The cases draw over the same area, so a sprite left in place would show through in later
    // probes.
    root->removeChild(s);
  }
}

TEST_F(BitmapTest, TilesHaveBoundsHitsAndCheckedIds) {
  auto t = sheet();
  auto s = std::make_shared<Sprite>();
  t->drawTiles(s->graphics(), {50, 50, 0, 150, 50, 1, 999});  // the incomplete tile is ignored
  root->addChild(s);
  // Tile 0 spans 50 to 82 on both axes. Tile 1 is centred, so it spans x 134 to 166 and y 34 to
  // 66. Together they start at (50, 34) and are 166 - 50 = 116 wide.
  auto r = s->getBounds(s);
  EXPECT_DOUBLE_EQ(r->x, 50);
  EXPECT_DOUBLE_EQ(r->y, 34);
  EXPECT_DOUBLE_EQ(r->width, 116);
  EXPECT_TRUE(s->hitTestPoint(60, 60, true));
  // The point lies inside the overall box but in the gap between the tiles, so the box alone must
  // not count as a hit.
  EXPECT_FALSE(s->hitTestPoint(100, 60, true));
  EXPECT_EQ(errorOf([&] {
              t->drawTiles(s->graphics(), {0, 0, 2});
            }),
            "drawTiles: tile id 2 is out of range (the sheet has 2 tiles)");
  EXPECT_EQ(errorOf([&] {
              t->drawTiles(s->graphics(), {0, 0, -1});
            }),
            "drawTiles: tile id -1 is out of range (the sheet has 2 tiles)");
  // Flags are combined as bits and reach scripts as plain numbers, so these values must not move.
  EXPECT_EQ(Tilesheet::staticClassInfo().getStatic("TILE_TRANS_2x2").toInt(), 16);
  EXPECT_EQ(Tilesheet::staticClassInfo().getStatic("TILE_NO_ID").toInt(), 128);
}

TEST_F(BitmapTest, EnvCreatesAndDisposesBitmaps) {
  auto b = Env::createBitmapData(4, 3);
  EXPECT_TRUE(b->transparent());
  EXPECT_EQ(b->getPixel32(3, 2), 0xFFFFFFFFu);
  auto opaque = Env::createBitmapData(4, 3, false, 0x00FF0000);
  EXPECT_EQ(opaque->getPixel32(0, 0), 0xFFFF0000u);

  auto bitmap = std::make_shared<Bitmap>(b);
  Env::disposeBitmap(bitmap);
  EXPECT_TRUE(b->disposed());
  // The bitmap lets go of its data as well, which is why disposing the same bitmap again finds
  // nothing to do.
  EXPECT_EQ(bitmap->bitmapData(), nullptr);
  Env::disposeBitmap(bitmap);  // nothing left to dispose
  Env::disposeBitmap(nullptr);
  Env::disposeBitmapData(nullptr);
  Env::disposeBitmapData(opaque);
  EXPECT_TRUE(opaque->disposed());

  // By name, as scripts call them: a missing transparency is true, a missing colour white.
  const Value size[] = {Value(2), Value(2)};
  Value made = Env::staticClassInfo().callStatic("createBitmapData", size);
  // An ASSERT, because the lines below dereference the cast and would crash on a null result.
  ASSERT_TRUE(made.as<BitmapData>());
  EXPECT_TRUE(made.as<BitmapData>()->transparent());
  const Value one[] = {made};
  Env::staticClassInfo().callStatic("disposeBitmapData", one);
  EXPECT_TRUE(made.as<BitmapData>()->disposed());
  const Value bad[] = {Value(0), Value(2)};
  EXPECT_NE(errorOf([&] {
              Env::staticClassInfo().callStatic("createBitmapData", bad);
            }).find("Invalid BitmapData dimensions"),
            std::string::npos);
}

}  // namespace
}  // namespace brindle::display
