/*
 * Renders whole scenes through View3D and checks single pixels for lighting, outline, texture
 * orientation, transparency, sky, loaded models and particles, and it also sends clicks through
 * the view to meshes. Most tests start from the fixture's empty scene, add their objects, call
 * frame() and read the picture, sometimes changing something and drawing again to see that the
 * change takes effect. The last test makes its own views to compare GPU memory before and after
 * disposal. Without OpenGL the tests are skipped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/display/display3D/Context3D.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/events/Events.h"
#include "platform/display/window/Lib.h"
#include "platform/engine3d/BitmapCubeTexture.h"
#include "platform/engine3d/BitmapTexture.h"
#include "platform/engine3d/ColorMaterial.h"
#include "platform/engine3d/CubeGeometry.h"
#include "platform/engine3d/DefaultRenderer.h"
#include "platform/engine3d/DirectionalLight.h"
#include "platform/engine3d/Loader3D.h"
#include "platform/engine3d/LoaderEvent.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/MouseEvent3D.h"
#include "platform/engine3d/ParticleAnimator.h"
#include "platform/engine3d/ParticleBillboardNode.h"
#include "platform/engine3d/ParticleGeometryHelper.h"
#include "platform/engine3d/ParticleVelocityNode.h"
#include "platform/engine3d/PlaneGeometry.h"
#include "platform/engine3d/SkyBox.h"
#include "platform/engine3d/SphereGeometry.h"
#include "platform/engine3d/StaticLightPicker.h"
#include "platform/engine3d/TextureMaterial.h"
#include "platform/engine3d/View3D.h"

namespace test {
namespace {

using namespace brindle;
using namespace brindle::engine3d;

// A 64 x 64 view of a fresh scene, its camera 300 units in front of the origin; `frame`
// renders and gives the pixels. Skipped where there is no OpenGL at all.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display3D::Context3D::create()) GTEST_SKIP() << "no OpenGL here";
    scene = std::make_shared<Scene3D>();
    view = std::make_shared<View3D>(scene);
    view->setViewWidth(64);
    view->setViewHeight(64);
    view->setBackgroundColor(0x0000FF);
    view->camera()->setZ(-300);
  }
  void TearDown() override {
    // A skipped SetUp returns before view is made, and TearDown still runs.
    if (view) view->dispose();
  }
  display::BitmapDataPtr frame() {
    auto shot = std::make_shared<display::BitmapData>(64, 64, false, 0);
    // Queued before render() so that this very pass is the one captured.
    view->renderer()->queueSnapshot(shot);
    view->render();
    return shot;
  }
  // The sum of the channels, from 0 to 765. The blue background gives 255, which lies between the
  // limits used for the lit and the unlit side, so a pixel that misses the cube fails either
  // check.
  static int brightness(uint32_t rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF); }
  Scene3DPtr scene;
  View3DPtr view;
};

TEST_F(ViewTest, ALitCubeIsBrightOnTheSideFacingTheLight) {
  // The vector is the direction the light travels, so faces whose normals point towards +x are
  // lit.
  auto light = std::make_shared<DirectionalLight>(-1, 0, 0);  // shining from the right
  auto material = std::make_shared<ColorMaterial>(0xFFFFFF);
  material->lightPicker = std::make_shared<StaticLightPicker>(Array::make({Value(light)}));
  // Leaves out highlights, so the brightness depends on the angle between face and light.
  material->specular = 0;
  auto cube = std::make_shared<Mesh>(std::make_shared<CubeGeometry>(100, 100, 100), material);
  // Turned by 45 degrees, the cube shows the camera two sides that meet in the middle of the
  // picture, one facing the light and one facing away.
  cube->setRotationY(45);
  scene->addChild(cube);
  scene->addChild(light);
  auto shot = frame();
  uint32_t left = shot->getPixel(22, 32), right = shot->getPixel(42, 32), corner = shot->getPixel(1, 1);
  EXPECT_EQ(corner, 0x0000FFu) << "the background";
  EXPECT_GT(brightness(right), 400) << std::hex << right;
  EXPECT_LT(brightness(left), 60) << std::hex << left;
  // Six sides of two triangles each, counted whether or not they can be seen.
  EXPECT_EQ(view->renderedFacesCount(), 12);
}

TEST_F(ViewTest, ASpheresSilhouetteIsARoundDisc) {
  scene->addChild(std::make_shared<Mesh>(std::make_shared<SphereGeometry>(50, 24, 16), std::make_shared<ColorMaterial>(0xFF0000)));
  auto shot = frame();
  // 50 units at 300 with a 60 degree field: a radius of 9.4 pixels about the centre.
  struct Case {
    int x, y;
    bool inside;
  } cases[] = {{32, 32, true}, {38, 32, true}, {32, 26, true}, {36, 36, true},
               {44, 32, false}, {32, 20, false}, {40, 40, false}, {2, 2, false}};
  // The points keep about two pixels away from the edge, so its exact rasterisation doesn't
  // matter. (40, 40) tells a disc from a square: it is 8 pixels off on each axis but 11.3 from the
  // centre.
  for (const auto& c : cases) {
    uint32_t p = shot->getPixel(c.x, c.y);
    EXPECT_EQ(p, c.inside ? 0xFF0000u : 0x0000FFu) << c.x << "," << c.y << ": " << std::hex << p;
  }
}

TEST_F(ViewTest, ATexturedPlaneShowsItsTextureUpright) {
  auto bitmap = std::make_shared<display::BitmapData>(2, 2, false, 0);
  bitmap->setPixel(0, 0, 0xFF0000), bitmap->setPixel(1, 0, 0x00FF00);
  bitmap->setPixel(0, 1, 0xFFFF00), bitmap->setPixel(1, 1, 0xFFFFFF);
  auto material = std::make_shared<TextureMaterial>(std::make_shared<BitmapTexture>(bitmap, false), false);
  // With its last argument false the plane stands upright and faces -z, towards the camera. Its
  // half width of 150 units is about 28 pixels at this distance, so columns and rows 16 and 48
  // fall well inside the four texels.
  scene->addChild(std::make_shared<Mesh>(std::make_shared<PlaneGeometry>(300, 300, 1, 1, false), material));
  auto shot = frame();
  EXPECT_EQ(shot->getPixel(16, 16), 0xFF0000u);
  EXPECT_EQ(shot->getPixel(48, 16), 0x00FF00u);
  EXPECT_EQ(shot->getPixel(16, 48), 0xFFFF00u);
  EXPECT_EQ(shot->getPixel(48, 48), 0xFFFFFFu);
}

// Texels below a material's alpha threshold are not drawn; without a threshold they are.
TEST_F(ViewTest, AnAlphaThresholdLeavesOutTheClearTexels) {
  auto bitmap = std::make_shared<display::BitmapData>(2, 1, true, 0);
  // The left texel is opaque red, the right one green with zero alpha.
  bitmap->setPixel32(0, 0, 0xFFFF0000), bitmap->setPixel32(1, 0, 0x0000FF00);
  auto material =
      std::make_shared<TextureMaterial>(std::make_shared<BitmapTexture>(bitmap, false), false);
  scene->addChild(
      std::make_shared<Mesh>(std::make_shared<PlaneGeometry>(300, 300, 1, 1, false), material));
  material->alphaThreshold = 0.5;
  auto shot = frame();
  EXPECT_EQ(shot->getPixel(16, 32), 0xFF0000u);
  EXPECT_EQ(shot->getPixel(48, 32), 0x0000FFu);  // the background
  material->alphaThreshold = 0;
  shot = frame();
  EXPECT_EQ(shot->getPixel(16, 32), 0xFF0000u);
  // Checks only that something was drawn over the background, not which colour a clear texel
  // gives.
  EXPECT_NE(shot->getPixel(48, 32), 0x0000FFu);
}

TEST_F(ViewTest, TheSkyBoxIsBehindEverything) {
  uint32_t colours[6] = {0x110000, 0x220000, 0x003300, 0x004400, 0x0000FF, 0x000066};
  display::BitmapDataPtr faces[6];
  for (int i = 0; i < 6; ++i) faces[i] = std::make_shared<display::BitmapData>(4, 4, false, 0xFF000000 | colours[i]);
  auto cube = std::make_shared<BitmapCubeTexture>(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
  // The fixture's blue equals the +z face, so without a white background a missing sky would go
  // unnoticed.
  view->setBackgroundColor(0xFFFFFF);
  scene->addChild(std::make_shared<SkyBox>(cube));
  // Far beyond the lens's far plane for anything but the sky, and near the camera: both show.
  scene->addChild(std::make_shared<Mesh>(std::make_shared<CubeGeometry>(20, 20, 20), std::make_shared<ColorMaterial>(0xFF0000)));
  auto shot = frame();
  EXPECT_EQ(shot->getPixel(32, 32), 0xFF0000u) << "the cube in front";
  EXPECT_EQ(shot->getPixel(3, 32), 0x0000FFu) << "the +z side of the sky around it";
  // Looking up, the +y side.
  view->camera()->moveTo(0, 0, 0);
  // Looking straight up, a y up axis would be parallel to the view, so z is given as the up
  // direction.
  Vector3D up(0, 0, 1);
  view->camera()->lookAt(Vector3D(0, 100, 0), &up);
  shot = frame();
  EXPECT_EQ(shot->getPixel(32, 32), 0x003300u);
}

TEST_F(ViewTest, PickingFindsTheMeshUnderThePointer) {
  auto left = std::make_shared<Mesh>(std::make_shared<CubeGeometry>(60, 60, 60), std::make_shared<ColorMaterial>());
  auto right = std::make_shared<Mesh>(std::make_shared<CubeGeometry>(60, 60, 60), std::make_shared<ColorMaterial>());
  left->setX(-60), right->setX(60);
  left->mouseEnabled = right->mouseEnabled = true;
  scene->addChild(left), scene->addChild(right);
  std::vector<std::string> clicks;
  for (auto& [mesh, name] : {std::pair{left, "left"}, std::pair{right, "right"}}) {
    std::string n = name;
    // The name is captured by value because the listener outlives this turn of the loop; clicks
    // lives until the end of the test and can be held by reference.
    mesh->addEventListener(MouseEvent3D::CLICK, makeFunction([&clicks, n](Args) -> Value {
      clicks.push_back(n);
      return {};
    }));
  }
  frame();
  auto hit = view->mousePicker->getViewCollision(50, 32, *view);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entity, right);
  // The cubes' front faces cover x from 30 to 90 units on either side. Columns 14 and 50 meet them
  // at about 88 units, while column 32 looks through the gap and must add no click.
  for (double x : {14.0, 50.0, 32.0}) {
    auto click = std::make_shared<display::MouseEvent>("click", true, false, x, 32.0);
    click->target = Value(view);
    view->dispatchEvent(click);
  }
  EXPECT_EQ(clicks, (std::vector<std::string>{"left", "right"}));
}

TEST_F(ViewTest, ALoadedObjModelIsDrawn) {
  // The process id keeps test runs going on at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("brindle-render-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // loader reads it.
  std::ofstream(dir / "tri.obj") << "mtllib tri.mtl\nv -200 -200 0\nv 200 -200 0\nv 0 200 0\nusemtl green\nf 1 2 3\n";
  std::ofstream(dir / "tri.mtl") << "newmtl green\nKd 0 1 0\n";
  // The reader is shared by all loaders, so the old one is kept and put back below.
  Loader3D::Reader saved = Loader3D::reader();
  Loader3D::reader() = Loader3D::readFile;
  auto loader = std::make_shared<Loader3D>();
  bool done = false;
  loader->addEventListener(LoaderEvent::RESOURCE_COMPLETE, makeFunction([&](Args) -> Value {
    done = true;
    return {};
  }));
  loader->load(Value((dir / "tri.obj").string()));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    display::Lib::step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Restoring and deleting come before the assertion, since a failed ASSERT leaves the function at
  // once and would skip them.
  Loader3D::reader() = saved;
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(done);
  scene->addChild(loader);
  auto shot = frame();
  // Row 36 is about 22 units below the middle, well inside the triangle; the corner pixel lies
  // outside its narrow top.
  EXPECT_EQ(shot->getPixel(32, 36), 0x00FF00u);
  EXPECT_EQ(shot->getPixel(4, 4), 0x0000FFu);
}

TEST_F(ViewTest, ParticlesMoveOverTime) {
  auto geometries = Array::make();
  geometries->push(Value(std::make_shared<PlaneGeometry>(20, 20, 1, 1, false)));
  auto geometry = ParticleGeometryHelper::generateGeometry(geometries, nullptr);
  auto set = std::make_shared<ParticleAnimationSet>();
  set->addAnimation(std::make_shared<ParticleBillboardNode>());
  // In GLOBAL mode the velocity belongs to the node and holds for all particles, so no init
  // function is needed.
  set->addAnimation(std::make_shared<ParticleVelocityNode>(ParticlePropertiesMode::GLOBAL,
                                                           std::make_shared<Vector3D>(100, 0, 0)));
  auto animator = std::make_shared<ParticleAnimator>(set);
  auto mesh = std::make_shared<Mesh>(geometry, std::make_shared<ColorMaterial>(0xFFFFFF));
  mesh->setAnimator(animator);
  mesh->setX(-60);
  scene->addChild(mesh);
  animator->update(0);
  auto before = frame();
  // 1.2 s at 100 units a second carries the quad from x = -60 to 60.
  animator->update(1200);
  auto after = frame();
  // At first near x = -60 (pixel 22), then 120 units to the right (pixel 44).
  EXPECT_EQ(before->getPixel(22, 32), 0xFFFFFFu);
  EXPECT_EQ(before->getPixel(44, 32), 0x0000FFu);
  EXPECT_EQ(after->getPixel(22, 32), 0x0000FFu);
  EXPECT_EQ(after->getPixel(44, 32), 0xFFFFFFu);
}

TEST(ViewMemory, DisposingAViewReturnsItsGpuMemory) {
  if (!display3D::Context3D::create()) GTEST_SKIP() << "no OpenGL here";
  // Taken before anything is uploaded; later totals are measured against it, so memory held
  // elsewhere does not matter.
  int64_t before = display3D::Context3D::totalGpuMemory();
  auto scene = std::make_shared<Scene3D>();
  auto bitmap = std::make_shared<display::BitmapData>(64, 64, false, 0xFF808080);
  auto material = std::make_shared<TextureMaterial>(std::make_shared<BitmapTexture>(bitmap));
  for (int i = 0; i < 5; ++i) scene->addChild(std::make_shared<Mesh>(std::make_shared<SphereGeometry>(10 + i), material));
  // The second round draws the same scene with a new view, so disposing the first view must leave
  // the meshes and the texture able to be uploaded again.
  for (int round = 0; round < 2; ++round) {
    auto view = std::make_shared<View3D>(scene);
    view->setViewWidth(32), view->setViewHeight(32);
    view->render();
    // Asks for more than 1000 bytes for each of the five spheres, so that the equality after
    // disposal can't pass merely because nothing was counted.
    EXPECT_GT(display3D::Context3D::totalGpuMemory(), before + 5 * 1000);
    view->dispose();
    EXPECT_EQ(display3D::Context3D::totalGpuMemory(), before) << "round " << round;
  }
}

}  // namespace
}  // namespace test
