/*
 * Draws small scenes in a 64 x 64 view and checks chosen pixels for reflected colours and for
 * where text lands, then drives the frame-rate panel on the 2D stage. The two drawing tests get a
 * new scene and view from the fixture and take each picture through frame(). Colours are compared
 * channel by channel where blending or glyph edges make them inexact. The panel test uses no view
 * and steps the display loop until a rate has been measured.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/ErrorOf.h"
#include "platform/display/display3D/Context3D.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/window/Lib.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/engine3d/AwayFPS.h"
#include "platform/engine3d/BitmapCubeTexture.h"
#include "platform/engine3d/BitmapFont.h"
#include "platform/engine3d/BitmapTexture.h"
#include "platform/engine3d/DefaultRenderer.h"
#include "platform/engine3d/EnvMapMethod.h"
#include "platform/engine3d/HAlign.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/SphereGeometry.h"
#include "platform/engine3d/TextField3D.h"
#include "platform/engine3d/TextureMultiPassMaterial.h"
#include "platform/engine3d/VAlign.h"
#include "platform/engine3d/View3D.h"

namespace test {
namespace {

using namespace brindle;
using namespace brindle::engine3d;

constexpr int SIZE = 64;
constexpr uint32_t kBackground = 0x000000;

// A 64 x 64 view on black, its camera 300 units in front of the origin looking along +z.
class MaterialView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display3D::Context3D::create()) GTEST_SKIP() << "no OpenGL here";
    scene = std::make_shared<Scene3D>();
    view = std::make_shared<View3D>(scene);
    view->setViewWidth(SIZE);
    view->setViewHeight(SIZE);
    view->setBackgroundColor(kBackground);
    view->camera()->setZ(-300);
  }
  void TearDown() override {
    // TearDown runs even after a skipped SetUp, and view is still null then.
    if (view) view->dispose();
  }
  display::BitmapDataPtr frame() {
    auto shot = std::make_shared<display::BitmapData>(SIZE, SIZE, false, 0);
    // The bitmap has to be queued before render(), the pass that fills it. Each call makes a new
    // one, so a later frame leaves earlier pictures alone.
    view->renderer()->queueSnapshot(shot);
    view->render();
    return shot;
  }
  Scene3DPtr scene;
  View3DPtr view;
};

// Compares the low three bytes one at a time and ignores the top one. 0x7F7FFF against 0x8080FF
// differs by 1, 1 and 0 and passes.
bool near(uint32_t a, uint32_t b, int tolerance = 3) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

TEST_F(MaterialView, AnEnvironmentMapIsReflectedOnASphere) {
  // +x, -x, +y, -y, +z, -z
  const uint32_t colours[6] = {0xFF0000, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFFFF00, 0x0000FF};
  display::BitmapDataPtr faces[6];
  for (int i = 0; i < 6; ++i) faces[i] = std::make_shared<display::BitmapData>(4, 4, false, 0xFF000000 | colours[i]);
  auto cube = std::make_shared<BitmapCubeTexture>(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
  auto white = std::make_shared<BitmapTexture>(std::make_shared<display::BitmapData>(2, 2, false, 0xFFFFFFFF));
  auto material = std::make_shared<TextureMultiPassMaterial>(white);
  auto method = std::make_shared<EnvMapMethod>(cube, 1);
  material->addMethod(method);
  scene->addChild(std::make_shared<Mesh>(std::make_shared<SphereGeometry>(50, 32, 24), material));
  auto shot = frame();
  // Facing the camera the sphere mirrors what is behind the camera (-z); 45 degrees up its
  // surface sends the view straight up (+y).
  Vector3D up = view->project(Vector3D(0, 50 * std::sqrt(0.5), -50 * std::sqrt(0.5)));
  // For the second case, mirroring the view direction (0, 0, 1) at the normal (0, 0.71, -0.71)
  // gives (0, 1, 0), which falls on the +y face. Adding 0.5 before the cast rounds the projected
  // row to the nearest pixel.
  struct Case {
    const char* where;
    int x, y;
    uint32_t expected;
  } cases[] = {
      {"centre", 32, 32, colours[5]},
      {"45 degrees up", 32, static_cast<int>(up.y + 0.5), colours[2]},
      {"beside the sphere", 3, 3, kBackground},
  };
  for (const auto& c : cases) {
    uint32_t got = shot->getPixel(c.x, c.y);
    EXPECT_TRUE(near(got, c.expected)) << c.where << " " << c.x << "," << c.y << ": " << std::hex << got;
  }
  // Half the reflection over the white texture.
  method->setAlpha(0.5);
  uint32_t half = frame()->getPixel(32, 32);
  EXPECT_TRUE(near(half, 0x8080FF, 4)) << std::hex << half;
  // Without the method the texture alone shows.
  material->removeMethod(method);
  EXPECT_EQ(frame()->getPixel(32, 32), 0xFFFFFFu);
}

// The ink of a picture: the smallest rectangle holding every pixel that is not the background.
struct Box {
  // Starts inside out, so the first ink pixel sets all four sides and a picture without ink keeps
  // right below left. Both ends are inclusive.
  int left = SIZE, top = SIZE, right = -1, bottom = -1;
};
Box ink(const display::BitmapDataPtr& shot) {
  Box b;
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      if (shot->getPixel(x, y) == kBackground) continue;
      b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

TEST_F(MaterialView, TextIsDrawnWhereItIsAligned) {
  auto font = std::make_shared<BitmapFont>("DejaVu Sans", 32, true);
  // A 200 x 100 box centred on the origin, with text 40 units high.
  auto field = std::make_shared<TextField3D>(200, 100, "HH", font, 40, 0xFF0000);
  // The field's box runs right and down from its position, so (-100, 50) centres 200 x 100 units
  // on the origin.
  field->setX(-100);
  field->setY(50);
  scene->addChild(field);
  Vector3D topLeft = view->project(Vector3D(-100, 50, 0)), bottomRight = view->project(Vector3D(100, -50, 0));
  double centreX = (topLeft.x + bottomRight.x) / 2, centreY = (topLeft.y + bottomRight.y) / 2;
  struct Case {
    const char* h;
    const char* v;
  } cases[] = {{HAlign::LEFT, VAlign::TOP}, {HAlign::CENTER, VAlign::CENTER}, {HAlign::RIGHT, VAlign::BOTTOM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.h) + " " + c.v);
    field->setHAlign(c.h);
    field->setVAlign(c.v);
    auto shot = frame();
    Box b = ink(shot);
    ASSERT_GE(b.right, b.left) << "no text drawn";
    uint32_t reddest = 0;
    for (int y = b.top; y <= b.bottom; ++y) {
      // Red is the highest byte of 0xRRGGBB, so the largest packed value is also one with the most
      // red.
      for (int x = b.left; x <= b.right; ++x) reddest = std::max(reddest, shot->getPixel(x, y));
    }
    EXPECT_TRUE(near(reddest, 0xFF0000, 40)) << "the text's colour: " << std::hex << reddest;
    int width = b.right - b.left, height = b.bottom - b.top;
    EXPECT_GT(width, 6);
    EXPECT_GT(height, 3);
    const double slack = 3;  // the glyphs' own margins inside their boxes
    // With std::string, == compares characters; on the const char* members it would compare
    // addresses.
    std::string h = c.h, v = c.v;
    // Measures the edge that the alignment pins down: the left or right side of the ink, or its
    // middle when centred. The vertical check below works the same way.
    double x = h == HAlign::LEFT ? b.left : h == HAlign::RIGHT ? b.right : (b.left + b.right) / 2.0;
    double wantX = h == HAlign::LEFT ? topLeft.x : h == HAlign::RIGHT ? bottomRight.x : centreX;
    double y = v == VAlign::TOP ? b.top : v == VAlign::BOTTOM ? b.bottom : (b.top + b.bottom) / 2.0;
    double wantY = v == VAlign::TOP ? topLeft.y : v == VAlign::BOTTOM ? bottomRight.y : centreY;
    EXPECT_NEAR(x, wantX, slack);
    EXPECT_NEAR(y, wantY, slack);
  }
  // A refused value must leave the old one in place, here RIGHT from the last case of the loop.
  EXPECT_EQ(errorOf([&] { field->setHAlign("middle"); }), "hAlign: \"left\", \"center\" or \"right\" expected");
  EXPECT_EQ(field->hAlign(), HAlign::RIGHT);
}

TEST(AwayFPSPanel, CountsFramesShowsThemAndDisposes) {
  auto stage = display::Lib::stage();
  auto panel = std::make_shared<AwayFPS>(nullptr, 5, 6, 0x00FF00);
  stage->addChild(panel);
  EXPECT_EQ(panel->text(), "FPS: -");
  // The panel updates twice a second.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // fps() stays 0 until the first measurement, so the loop waits for that; the deadline turns a
  // panel that is not updating into a failure instead of a hang.
  while (panel->fps() == 0 && std::chrono::steady_clock::now() < deadline) {
    display::Lib::step();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(panel->fps(), 0);
  EXPECT_GT(panel->averageFrameTime(), 0);
  EXPECT_EQ(panel->text().rfind("FPS: ", 0), 0u) << panel->text();
  EXPECT_NE(panel->text().find("MS: "), std::string::npos) << panel->text();
  panel->dispose();
  EXPECT_TRUE(panel->disposed());
  EXPECT_EQ(panel->parent(), nullptr);
  EXPECT_FALSE(panel->hasEventListener("enterFrame"));
  std::string shown = panel->text();
  // After dispose() a late tick and a second dispose() must do no harm and leave the text as it
  // was.
  panel->tick();
  panel->dispose();
  EXPECT_EQ(panel->text(), shown);
}

}  // namespace
}  // namespace test
