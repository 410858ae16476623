/*
 * Shoots rays straight through a small scene and checks which mesh the picker reports, at what
 * distance and with which normal. No view or graphics context takes part. One picker serves all
 * the cases, while mouseEnabled is set anew for each, so a hit depends on the flags as well as on
 * the geometry.
 */
#include <gtest/gtest.h>

#include "platform/engine3d/ColorMaterial.h"
#include "platform/engine3d/CubeGeometry.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/RaycastPicker.h"
#include "platform/engine3d/SphereGeometry.h"

namespace test {
namespace {

using namespace brindle;
using namespace brindle::engine3d;

TEST(Picking, TheNearestMouseEnabledTriangleIsHit) {
  auto scene = std::make_shared<Scene3D>();
  auto near = std::make_shared<Mesh>(std::make_shared<CubeGeometry>(100, 100, 100), std::make_shared<ColorMaterial>());
  auto far = std::make_shared<Mesh>(std::make_shared<SphereGeometry>(80), std::make_shared<ColorMaterial>());
  auto off = std::make_shared<Mesh>(std::make_shared<CubeGeometry>(10, 10, 10), std::make_shared<ColorMaterial>());
  near->setZ(0), far->setZ(300), off->setX(500);
  for (const auto& m : {near, far, off}) scene->addChild(m);
  RaycastPicker picker;
  struct Case {
    const char* what;
    Vector3D origin, direction;
    bool nearEnabled;
    Mesh* expected;
    double entry;
  } cases[] = {
      {"the front face of the cube", {0, 0, -1000}, {0, 0, 1}, true, near.get(), 950},
      {"not enabled: nothing", {0, 0, -1000}, {0, 0, 1}, false, nullptr, 0},
      {"past the cube's top", {0, 70, -1000}, {0, 0, 1}, true, nullptr, 0},
      {"the sphere behind it", {0, 0, 1000}, {0, 0, -1}, true, nullptr, 0},
  };
  for (const auto& c : cases) {
    near->mouseEnabled = c.nearEnabled;
    // The sphere is enabled for the last case alone, which is known by its name because its
    // expected mesh is left null.
    far->mouseEnabled = c.expected == nullptr && std::string(c.what) == "the sphere behind it";
    auto hit = picker.getSceneCollision(c.origin, c.direction, *scene);
    if (std::string(c.what) == "the sphere behind it") {
      ASSERT_TRUE(hit) << c.what;
      EXPECT_EQ(hit->entity.get(), far.get());
      // The ray meets the sphere at 620 and the enabled cube only at 950, so the nearer one wins.
      // The tolerance of 2 allows for the flat triangles lying slightly inside the true sphere.
      EXPECT_NEAR(hit->rayEntryDistance, 1000 - 300 - 80, 2) << "the sphere's near side";
      continue;
    }
    if (!c.expected) {
      EXPECT_FALSE(hit) << c.what;
      continue;
    }
    ASSERT_TRUE(hit) << c.what;
    EXPECT_EQ(hit->entity.get(), c.expected) << c.what;
    // The cube's front face is at z = -50, so a ray from -1000 travels 950.
    EXPECT_NEAR(hit->rayEntryDistance, c.entry, 1e-6) << c.what;
    EXPECT_NEAR(hit->localNormal.z, -1, 1e-6) << c.what << ": the face turned to the ray";
    ASSERT_TRUE(hit->uv);
  }
}

}  // namespace
}  // namespace test
