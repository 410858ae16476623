#include "platform/display/window/StageCompositor.h"

#include <gtest/gtest.h>

#include "platform/display/displaylist/Shape.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/drawing/Graphics.h"
#include "platform/display/media/Stage3D.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {
namespace {

// A GPU layer at (10, 20) showing a 16 by 16 red frame, with a 2D square over part of it:
// the stage colour outside, the layer where nothing 2D is, the 2D list over the layer.
TEST(StageCompositor, LayersUnderThe2DListAtTheirPlaceAndOnlyChangesUploaded) {
  auto stage = Lib::stage();
  stage->color = 0xFFFFFF;
  auto layer = stage->stage3Ds->at(0).as<Stage3D>();
  layer->requestContext3D();
  ASSERT_TRUE(layer->context3D) << "no OpenGL";
  layer->x = 10;
  layer->y = 20;
  auto& c = *layer->context3D;
  c.configureBackBuffer(16, 16, 0, false);
  c.clear(1, 0, 0, 1);
  c.present();
  auto square = std::make_shared<Shape>();
  square->graphics()->beginFill(0x0000FF, 1);
  square->graphics()->drawRect(20, 30, 4, 4);
  square->graphics()->endFill();
  Lib::current()->addChild(square);
  Lib::step();

  struct Probe {
    int x, y;
    uint32_t colour;
  };
  for (Probe p : {Probe{2, 2, 0xFFFFFF}, Probe{12, 22, 0xFF0000}, Probe{25, 35, 0xFF0000}, Probe{21, 31, 0x0000FF},
                  Probe{27, 37, 0xFFFFFF}}) {
    EXPECT_EQ(Lib::pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
  }

  // Nothing changed: nothing composed, nothing uploaded.
  uint64_t composed = StageCompositor::composed(), uploaded = StageCompositor::uploadedBytes();
  Lib::step();
  EXPECT_EQ(StageCompositor::composed(), composed);
  // The square moves a little: only the rectangle it touched goes up, not the frame.
  square->setX(2);
  Lib::step();
  EXPECT_EQ(StageCompositor::composed(), composed + 1);
  uint64_t bytes = StageCompositor::uploadedBytes() - uploaded;
  EXPECT_GT(bytes, 0u);
  EXPECT_LE(bytes, 6u * 4 * 4);
  EXPECT_EQ(Lib::pixel(23, 31), 0x0000FFu);
  EXPECT_EQ(Lib::pixel(21, 31), 0xFF0000u);
  // A new frame of the layer shows without any 2D change.
  c.clear(0, 1, 0, 1);
  c.present();
  Lib::step();
  EXPECT_EQ(Lib::pixel(12, 22), 0x00FF00u);
  // Moved away and hidden: the stage colour again.
  layer->visible = false;
  Lib::current()->removeChild(square);
  Lib::step();
  EXPECT_EQ(Lib::pixel(12, 22), 0xFFFFFFu);
  c.dispose();
}

}  // namespace
}  // namespace brindle::display
