/*
 * Loads a small SVG, fits it into a box, draws it on the stage and checks single pixels, then
 * resizes the data and draws again with the same renderer. Malformed documents must throw Error.
 */
#include <gtest/gtest.h>

#include "core/Error.h"
#include "platform/display/window/Lib.h"
#include "platform/svg/SVGRenderer.h"

namespace brindle::svg {
namespace {

const char* const kSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10' viewBox='0 0 20 10'>"
    "<rect x='0' y='0' width='20' height='10' fill='#ff0000'/></svg>";

TEST(SVG, LoadsLaysOutAndRendersToFitItsBox) {
  auto data = std::make_shared<SVGData>();
  data->load(kSquare, false, 38, 38);
  EXPECT_DOUBLE_EQ(data->drawWidth(), 38);  // 2:1 fits 38 wide, 19 high
  EXPECT_DOUBLE_EQ(data->drawHeight(), 19);
  SVGRenderer renderer(data);
  auto shape = renderer.render();
  EXPECT_DOUBLE_EQ(renderer.width(), 38);
  EXPECT_DOUBLE_EQ(renderer.height(), 19);

  shape->setX(10);
  shape->setY(10);
  display::Lib::stage()->color = 0xFFFFFF;
  display::Lib::stage()->addChild(shape);
  display::Lib::renderNow();
  // The shape stands at (10, 10) and is 19 high, so it covers y from 10 to 29: 15 is inside, 35 is
  // not. At 38 high it reaches 48 and covers 35.
  EXPECT_EQ(display::Lib::pixel(20, 15), 0xFF0000u);
  EXPECT_EQ(display::Lib::pixel(20, 35), 0xFFFFFFu);  // below the drawing

  int version = data->layoutVersion();
  data->resize(38, 38);  // the same size: nothing happens
  EXPECT_EQ(data->layoutVersion(), version);
  data->resize(76, 76);
  renderer.renderAgain();
  display::Lib::renderNow();
  EXPECT_EQ(display::Lib::pixel(20, 35), 0xFF0000u);  // now 76 by 38
  // The stage is reached through a static call, so a shape left on it would outlast this test.
  display::Lib::stage()->removeChild(shape);
  EXPECT_TRUE(data->scriptEngine().isNull());
}

TEST(SVG, BadDocumentsAreRefused) {
  SVGData data;
  EXPECT_THROW(data.load("<svg><rect", false, 10, 10), Error);
  EXPECT_THROW(data.load("not xml at all", false, 10, 10), Error);
}

}  // namespace
}  // namespace brindle::svg
