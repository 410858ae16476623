/*
 * Works out particle vertices on the CPU and compares them with values computed by hand, so no
 * graphics context is needed. Fountain joins three quads into one geometry and ties an animation
 * set with velocity, scale and colour nodes to an animator. Its at() moves the animator to a time,
 * evaluates the geometry and measures one particle in the resulting vertices. The second test
 * swaps in a faulty init function and expects the error during evaluation.
 */
#include <gtest/gtest.h>

#include "core/Array.h"
#include "platform/engine3d/ParticleAnimator.h"
#include "platform/engine3d/ParticleBillboardNode.h"
#include "platform/engine3d/ParticleColorNode.h"
#include "platform/engine3d/ParticleGeometryHelper.h"
#include "platform/engine3d/ParticleScaleNode.h"
#include "platform/engine3d/ParticleVelocityNode.h"
#include "platform/engine3d/PlaneGeometry.h"

namespace test {
namespace {

using namespace brindle;
using namespace brindle::engine3d;

// Three quads, each particle going up at its own speed from t = 0 for two seconds, growing from
// scale 1 to 3 and fading from opaque to clear.
struct Fountain {
  Fountain() {
    auto geometries = Array::make();
    for (int i = 0; i < 3; ++i) geometries->push(Value(std::make_shared<PlaneGeometry>(10, 10, 1, 1, false)));
    geometry = ParticleGeometryHelper::generateGeometry(geometries, nullptr);
    set = std::make_shared<ParticleAnimationSet>(true, true, false);
    set->addAnimation(std::make_shared<ParticleVelocityNode>(ParticlePropertiesMode::LOCAL_STATIC));
    set->addAnimation(std::make_shared<ParticleScaleNode>(ParticlePropertiesMode::GLOBAL, false, false, 1, 3));
    auto start = std::make_shared<display::ColorTransform>(1, 1, 1, 1);
    auto end = std::make_shared<display::ColorTransform>(1, 1, 1, 0);
    set->addAnimation(std::make_shared<ParticleColorNode>(ParticlePropertiesMode::GLOBAL, true, false, false, false, start, end));
    // Runs for a particle when the geometry is evaluated, not while the set is being built, which
    // is why a test can still replace it after construction.
    set->initParticleFunc = makeFunction([](Args a) -> Value {
      auto p = a[0].as<ParticleProperties>();
      p->startTime = 0;
      p->duration = 2;
      // The speeds are 10, 20 and 30 units a second for particles 0, 1 and 2, so mixing up
      // particles shows in y.
      p->set(ParticleVelocityNode::VELOCITY_VECTOR3D, Value(std::make_shared<Vector3D>(0, 10.0 * (p->index + 1), 0)));
      return {};
    });
    animator = std::make_shared<ParticleAnimator>(set);
  }
  // The centre and width of particle `i`'s quad at `ms`.
  void at(double ms, int i, double& y, double& width, double& alpha) {
    // Takes absolute milliseconds, not a step: the cases below pass 1000 twice and expect the same
    // moment.
    animator->update(ms);
    const auto& out = animator->evaluate(*geometry, Matrix3D());
    const auto& particle = geometry->particles[i];
    // The output is one float array per sub-geometry; first counts vertices, so it is scaled by
    // the stride to reach the particle's first float.
    const float* v = out[particle.sub].data() + particle.first * ParticleAnimator::kStride;
    double minX = 1e9, maxX = -1e9, sumY = 0;
    for (uint32_t k = 0; k < particle.count; ++k) {
      const float* o = v + k * ParticleAnimator::kStride;
      minX = std::min<double>(minX, o[0]), maxX = std::max<double>(maxX, o[0]);
      sumY += o[1];
    }
    y = sumY / particle.count;
    width = maxX - minX;
    // The colour is the same over the whole quad, so the first vertex is enough.
    alpha = v[11];
  }
  ParticleGeometryPtr geometry;
  ParticleAnimationSetPtr set;
  ParticleAnimatorPtr animator;
};

TEST(Particles, MoveScaleAndFadeOverTheirLifeAndLoop) {
  Fountain f;
  ASSERT_EQ(f.geometry->numParticles, 3);
  // At 1900 ms particle 1 has risen 20 * 1.9 = 38, its scale is 1 + 2 * 0.95 = 2.9 and its alpha 1
  // - 0.95 = 0.05. At 2500 ms the two-second life has wrapped to 0.5 s: y 10, scale 1.5, alpha
  // 0.75.
  struct Case {
    double ms;
    int particle;
    double y, width, alpha;
  } cases[] = {
      {0, 0, 0, 10, 1},       {1000, 0, 10, 20, 0.5}, {1000, 2, 30, 20, 0.5},
      {1900, 1, 38, 29, 0.05}, {2500, 1, 10, 15, 0.75},  // looped: half a second into its second life
  };
  for (const auto& c : cases) {
    double y, width, alpha;
    f.at(c.ms, c.particle, y, width, alpha);
    EXPECT_NEAR(y, c.y, 1e-3) << c.ms << " ms, particle " << c.particle;
    EXPECT_NEAR(width, c.width, 1e-3) << c.ms << " ms, particle " << c.particle;
    EXPECT_NEAR(alpha, c.alpha, 1e-3) << c.ms << " ms, particle " << c.particle;
  }
}

TEST(Particles, BadPropertiesAreErrorsNamingTheParticle) {
  Fountain f;
  f.set->initParticleFunc = makeFunction([](Args a) -> Value {
    auto p = a[0].as<ParticleProperties>();
    p->duration = 1;
    // Only the middle particle gets a string where a vector is needed, so the message must carry
    // the right index.
    if (p->index == 1) p->set(ParticleVelocityNode::VELOCITY_VECTOR3D, Value("fast"));
    else p->set(ParticleVelocityNode::VELOCITY_VECTOR3D, Value(std::make_shared<Vector3D>()));
    return {};
  });
  try {
    f.animator->evaluate(*f.geometry, Matrix3D());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("particle 1"), std::string::npos) << e.what();
  }
  // A mode number that the node does not know is refused at construction.
  EXPECT_THROW(ParticleVelocityNode(7), Error);
}

}  // namespace
}  // namespace test
