/*
 * Checks the geometry and mathematics of the scene graph without drawing: inherited transforms and
 * their events, normal matrices, aiming, camera projection, the winding of primitives and the
 * easing of a hover camera. Expected values come from hand calculation, from a second way of
 * computing the same thing, or from a round trip. The tests share just expectNear and build their
 * own objects.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine3d/Camera3D.h"
#include "platform/engine3d/ConeGeometry.h"
#include "platform/engine3d/CubeGeometry.h"
#include "platform/engine3d/CylinderGeometry.h"
#include "platform/engine3d/HoverController.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/Object3DEvent.h"
#include "platform/engine3d/PlaneGeometry.h"
#include "platform/engine3d/Scene3D.h"
#include "platform/engine3d/SphereGeometry.h"
#include "platform/engine3d/TorusGeometry.h"

namespace test {
namespace {

using namespace brindle;
using namespace brindle::engine3d;

void expectNear(const Vector3D& v, double x, double y, double z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-6) << what;
  EXPECT_NEAR(v.y, y, 1e-6) << what;
  EXPECT_NEAR(v.z, z, 1e-6) << what;
}

TEST(SceneGraph, SceneTransformsFollowParentsAndEventsTellOfChanges) {
  auto scene = std::make_shared<Scene3D>();
  auto parent = std::make_shared<ObjectContainer3D>();
  auto child = std::make_shared<ObjectContainer3D>();
  int sceneChanged = 0, moved = 0;
  child->addEventListener(Object3DEvent::SCENE_CHANGED, makeFunction([&](Args) -> Value { ++sceneChanged; return {}; }));
  child->addEventListener(Object3DEvent::SCENETRANSFORM_CHANGED, makeFunction([&](Args) -> Value { ++moved; return {}; }));
  parent->addChild(child);
  scene->addChild(parent);
  EXPECT_EQ(child->scene(), scene);
  // Joining a parent that is in no scene yet raises no event; the one counted here comes from the
  // parent entering the scene.
  EXPECT_EQ(sceneChanged, 1);
  child->setX(10);
  parent->setRotationY(90);
  parent->setY(5);
  // Turning +90 about y takes +x to -z in this left-handed space.
  expectNear(child->scenePosition(), 0, 5, -10, "child under a turned parent");
  // There are three moves after attaching, one by the child and two by its parent. The check is a
  // lower bound, so further notifications are allowed.
  EXPECT_GE(moved, 3);
  scene->removeChild(parent);
  EXPECT_EQ(child->scene(), nullptr);
  EXPECT_EQ(sceneChanged, 2);
  // The child still belongs to parent, so this would close a loop in the tree.
  EXPECT_THROW(child->addChild(parent), Error);
}

// The transform an object composes from its properties is Matrix3D's Euler recompose of
// them, and its normal matrix is the inverse transpose of the scene transform, kept only
// until the object or a parent moves.
TEST(SceneGraph, TransformsAndNormalMatricesMatchTheirDefinitions) {
  struct Case {
    double rx, ry, rz, sx, sy, sz;
  } cases[] = {
      {0, 0, 0, 1, 1, 1},      {30, 0, 0, 1, 1, 1},       {0, -75, 0, 2, 2, 2},
      {10, 20, 30, 1, 3, 0.5}, {-120, 200, 45, -1, 2, 1},
  };
  auto parent = std::make_shared<ObjectContainer3D>();
  parent->moveTo(3, -4, 5);
  // A turn together with uneven scale keeps the scene transform from being a plain rotation, so
  // the inverse transpose really differs from the matrix itself.
  parent->setRotationZ(15);
  parent->setScaleY(2);
  for (const auto& c : cases) {
    auto o = std::make_shared<ObjectContainer3D>();
    o->moveTo(1, 2, 3);
    o->rotateTo(c.rx, c.ry, c.rz);
    o->setScaleX(c.sx), o->setScaleY(c.sy), o->setScaleZ(c.sz);
    Matrix3D expected;
    constexpr double kRad = M_PI / 180;
    // recompose takes radians where rotateTo takes degrees.
    expected.recompose({Vector3D(1, 2, 3), Vector3D(c.rx * kRad, c.ry * kRad, c.rz * kRad),
                        Vector3D(c.sx, c.sy, c.sz)});
    Matrix3D m = o->transform();
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(m.raw[i], expected.raw[i], 1e-9) << "element " << i << " of case " << c.rx;
    parent->addChild(o);
    // The first pass fills the cached normal matrix; the second runs after the parent has turned
    // and would show a stale one. The parent's turn carries on into the next case, which is
    // harmless because the expected inverse is computed afresh each time.
    for (int moved = 0; moved < 2; ++moved) {
      Matrix3D inverse = o->sceneTransform();
      ASSERT_TRUE(inverse.invert());
      const auto& n = o->normalMatrix();
      for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
          // Column `col` of the inverse transpose is row `col` of the inverse.
          EXPECT_NEAR(n[col * 4 + row], inverse.raw[row * 4 + col], 1e-5)
              << col << "," << row << " case " << c.rx;
        }
      }
      parent->setRotationX(parent->rotationX() + 40);  // the cached matrix must follow
    }
    parent->removeChild(o);
  }
}

TEST(SceneGraph, LookAtTurnsTheZAxisToTheTarget) {
  struct Case {
    Vector3D from, target;
  } cases[] = {
      {{0, 0, -100}, {0, 0, 0}}, {{100, 50, 0}, {0, 0, 0}}, {{0, 0, 0}, {3, -4, 12}}, {{5, 500, 5}, {5, 0, 5}},
  };
  // Two unit vectors have a dot product of 1 only when they point the same way, so a reversed axis
  // fails too. The last case looks straight down, parallel to the y axis.
  for (const auto& c : cases) {
    ObjectContainer3D o;
    o.setPosition(c.from);
    o.lookAt(c.target);
    Vector3D want = c.target.subtract(c.from);
    want.normalize();
    Vector3D got = o.forwardVector();
    EXPECT_NEAR(got.dotProduct(want), 1, 1e-6) << c.from.toString();
  }
}

TEST(SceneGraph, CameraProjectsAndUnprojectsTheSamePoint) {
  Camera3D camera;
  camera.setZ(-500);
  camera.setX(30);
  camera.lookAt(Vector3D(0, 20, 0));
  // An aspect ratio other than 1 makes a mix-up of the x and y scales show in the round trip.
  camera.lens()->setAspectRatio(2);
  Vector3D p(40, -10, 100);
  Vector3D n = camera.project(p);
  expectNear(camera.unproject(n.x, n.y, n.z), p.x, p.y, p.z, "round trip");
  // The centre of the view is along the camera's axis.
  Vector3D ray = camera.getRay(0, 0);
  EXPECT_NEAR(ray.dotProduct(camera.forwardVector()), 1, 1e-9);
}

TEST(SceneGraph, PrimitivesAreClosedAndWoundClockwiseFromOutside) {
  struct Case {
    const char* what;
    GeometryPtr geometry;
    bool closed;
  } cases[] = {
      {"cube", std::make_shared<CubeGeometry>(100, 60, 40, 2, 3, 4), true},
      {"sphere", std::make_shared<SphereGeometry>(50, 12, 8), true},
      {"torus", std::make_shared<TorusGeometry>(60, 20, 12, 8), true},
      {"cylinder", std::make_shared<CylinderGeometry>(30, 50, 80, 10, 2), true},
      {"cone", std::make_shared<ConeGeometry>(40, 90, 10), true},
      {"plane", std::make_shared<PlaneGeometry>(100, 100, 3, 2), false},
      {"plane facing the camera", std::make_shared<PlaneGeometry>(100, 100, 1, 1, false), false},
  };
  for (const auto& c : cases) {
    const auto& sub = *c.geometry->subGeometries().at(0);
    const auto& p = sub.positions();
    const auto& n = sub.normals();
    const auto& idx = sub.indices();
    ASSERT_GT(idx.size(), 0u) << c.what;
    double volume = 0;
    for (size_t t = 0; t < idx.size(); t += 3) {
      const float* a = &p[idx[t] * 3];
      const float* b = &p[idx[t + 1] * 3];
      const float* d = &p[idx[t + 2] * 3];
      Vector3D e1(b[0] - a[0], b[1] - a[1], b[2] - a[2]), e2(d[0] - a[0], d[1] - a[1], d[2] - a[2]);
      // In this left-handed space a clockwise triangle's cross product points at the viewer: seen
      // from -z, the corners (0, 0, 0), (0, 1, 0), (1, 0, 0) run clockwise and give (0, 0, -1).
      Vector3D face = e1.crossProduct(e2);
      Vector3D vn(n[idx[t] * 3], n[idx[t] * 3 + 1], n[idx[t] * 3 + 2]);
      // On curved shapes a vertex normal differs from the face's, so only the same half space is
      // asked for. The strict comparison also refuses triangles of zero area.
      ASSERT_GT(face.dotProduct(vn), 0) << c.what << " triangle " << t / 3;
      // Signed volume of the tetrahedron with the origin.
      volume += Vector3D(a[0], a[1], a[2]).dotProduct(Vector3D(b[0], b[1], b[2]).crossProduct(Vector3D(d[0], d[1], d[2]))) / 6;
    }
    if (c.closed) {
      EXPECT_GT(volume, 0) << c.what << ": the faces point outwards";
    }
  }
  PlaneGeometry facing(10, 10, 1, 1, false);
  EXPECT_NEAR(facing.subGeometries()[0]->normals()[2], -1, 1e-6) << "a plane without yUp faces -z";
}

TEST(SceneGraph, HoverControllerEasesTowardsItsAngles) {
  auto camera = std::make_shared<Camera3D>();
  HoverController hover(camera, nullptr, 0, 0, 200, -90, 90, -INFINITY, INFINITY, 4, 1);
  // The constructor already places the camera, 200 units in front of the origin, without an
  // update().
  expectNear(camera->position(), 0, 0, -200, "start");
  hover.setPanAngle(90);
  hover.update();
  // Setting the angle only sets the goal; a single update() goes part of the way.
  EXPECT_GT(hover.currentPanAngle(), 0);
  EXPECT_LT(hover.currentPanAngle(), 90);
  // Enough steps for the remaining distance to fall below the tolerance. At a pan of 90 the camera
  // stands at -x and looks along +x, back at the origin.
  for (int i = 0; i < 200; ++i) hover.update();
  expectNear(camera->position(), -200, 0, 0, "after easing");
  EXPECT_NEAR(camera->forwardVector().dotProduct(Vector3D(1, 0, 0)), 1, 1e-6);
  hover.setTiltAngle(500);
  // The tilt is held to its upper limit of 90 as soon as it is set.
  EXPECT_EQ(hover.tiltAngle(), 90);
}

}  // namespace
}  // namespace test
