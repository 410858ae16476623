/*
 * Works out a particle's scale by blending between a low and a high value. The limits and cycle
 * timing come from the node or, in local modes, from one vector per particle. `checkProperties`
 * refuses a bad vector early, so `scaleAt` can run per particle without raising errors.
 */
#include "platform/engine3d/ParticleScaleNode.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/geom/Vector3D.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& ParticleScaleNode::staticClassInfo() {
  using N = ParticleScaleNode;
  static const ClassInfo info = ClassBuilder<N>("brindle.engine3d.ParticleScaleNode")
      .base<ParticleNodeBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<N>(argOr(a, 0, 0), argOr(a, 1, false), argOr(a, 2, false), argOr(a, 3, 1.0),
                                   argOr(a, 4, 1.0), argOr(a, 5, 1.0), argOr(a, 6, 0.0));
      })
      .field("usesCycle", &N::usesCycle)
      .field("usesPhase", &N::usesPhase)
      .field("minScale", &N::minScale)
      .field("maxScale", &N::maxScale)
      .field("cycleDuration", &N::cycleDuration)
      .field("cyclePhase", &N::cyclePhase)
      .staticProperty("SCALE_VECTOR3D", [] { return std::string(SCALE_VECTOR3D); })
      .build();
  return info;
}

ParticleScaleNode::ParticleScaleNode(int mode, bool usesCycle, bool usesPhase, double minScale,
                                     double maxScale, double cycleDuration, double cyclePhase)
    : ParticleNodeBase(mode), usesCycle(usesCycle), usesPhase(usesPhase), minScale(minScale),
      maxScale(maxScale), cycleDuration(cycleDuration), cyclePhase(cyclePhase) {
  if (usesCycle && !(cycleDuration > 0)) throw Error("ParticleScaleNode: cycleDuration must be above 0");
}

void ParticleScaleNode::checkProperties(const ParticleProperties& p) const {
  if (mode == ParticlePropertiesMode::GLOBAL) return;
  auto v = p.value(SCALE_VECTOR3D).as<display::Vector3D>();
  if (!v) throw Error("particle " + std::to_string(p.index) + ": " + SCALE_VECTOR3D + " must be a Vector3D");
  // The third component is the divisor of the cycle, so it matters only when cycling; otherwise
  // any value passes.
  if (usesCycle && !(v->z > 0)) {
    throw Error("particle " + std::to_string(p.index) + ": the scale cycle duration must be above 0");
  }
}

double ParticleScaleNode::scaleAt(const ParticleProperties& p, double t, double life) const {
  double lo = minScale, hi = maxScale, cycle = cycleDuration, phase = cyclePhase;
  if (mode != ParticlePropertiesMode::GLOBAL) {
    // One vector carries all four settings, so a local particle takes nothing from the node's
    // numbers; without a vector the node's own apply.
    if (auto v = p.value(SCALE_VECTOR3D).as<display::Vector3D>()) lo = v->x, hi = v->y, cycle = v->z, phase = v->w;
  }
  double k;
  if (usesCycle) {
    double shift = usesPhase ? phase / 360.0 : 0;
    // For limits 1 and 3 and a cycle of 2, t = 0.5 gives a factor of 0.5 and a scale of 2; t = 1
    // reaches 3.
    k = (1 - std::cos(2 * M_PI * (t / cycle + shift))) / 2;
  } else {
    // Age is held within the life, so the scale stops at the high limit; a life of 0 keeps the low
    // one.
    k = life > 0 ? std::clamp(t / life, 0.0, 1.0) : 0;
  }
  return lo + (hi - lo) * k;
}

}  // namespace brindle::engine3d
