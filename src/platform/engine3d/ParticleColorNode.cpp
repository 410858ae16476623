/*
 * Blends between two colour transforms and folds the result into a caller's running multipliers
 * and offsets. The constructor and `checkProperties` refuse unusable settings up front, so that
 * `colorAt` can work out one blend factor and apply it to the channels without raising errors
 * itself. The factor comes either from the particle's age as a share of its life or from a cosine
 * wave.
 */
#include "platform/engine3d/ParticleColorNode.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

using display::ColorTransform;
using display::ColorTransformPtr;

const ClassInfo& ParticleColorNode::staticClassInfo() {
  using N = ParticleColorNode;
  // The fallbacks in the constructor lambda repeat the default arguments in the header; change
  // both together. The colour properties hand out copies, so altering a returned transform leaves
  // the node as it was until it is assigned back.
  static const ClassInfo info = ClassBuilder<N>("brindle.engine3d.ParticleColorNode")
      .base<ParticleNodeBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<N>(argOr(a, 0, 0), argOr(a, 1, true), argOr(a, 2, true), argOr(a, 3, false),
                                   argOr(a, 4, false), arg<ColorTransformPtr>(a, 5), arg<ColorTransformPtr>(a, 6),
                                   argOr(a, 7, 1.0), argOr(a, 8, 0.0));
      })
      .field("usesMultiplier", &N::usesMultiplier)
      .field("usesOffset", &N::usesOffset)
      .field("usesCycle", &N::usesCycle)
      .field("usesPhase", &N::usesPhase)
      .field("cycleDuration", &N::cycleDuration)
      .field("cyclePhase", &N::cyclePhase)
      .property("startColor", [](N& n) { return std::make_shared<ColorTransform>(n.startColor); },
                [](N& n, const Value& v) {
                  // A null result puts back a default-constructed transform, since the member is
                  // held by value and can't be null.
                  auto c = Conv<ColorTransformPtr>::from(v);
                  n.startColor = c ? *c : ColorTransform();
                })
      .property("endColor", [](N& n) { return std::make_shared<ColorTransform>(n.endColor); },
                [](N& n, const Value& v) {
                  auto c = Conv<ColorTransformPtr>::from(v);
                  n.endColor = c ? *c : ColorTransform();
                })
      .staticProperty("COLOR_START_COLORTRANSFORM", [] { return std::string(COLOR_START_COLORTRANSFORM); })
      .staticProperty("COLOR_END_COLORTRANSFORM", [] { return std::string(COLOR_END_COLORTRANSFORM); })
      .build();
  return info;
}

ParticleColorNode::ParticleColorNode(int mode, bool usesMultiplier, bool usesOffset, bool usesCycle,
                                     bool usesPhase, const ColorTransformPtr& start,
                                     const ColorTransformPtr& end, double cycleDuration, double cyclePhase)
    : ParticleNodeBase(mode), usesMultiplier(usesMultiplier), usesOffset(usesOffset), usesCycle(usesCycle),
      usesPhase(usesPhase), cycleDuration(cycleDuration), cyclePhase(cyclePhase) {
  if (start) startColor = *start;
  if (end) endColor = *end;
  // Written as a negation so that NaN is refused along with zero and negatives; `colorAt` divides
  // by this value.
  if (usesCycle && !(cycleDuration > 0)) throw Error("ParticleColorNode: cycleDuration must be above 0");
}

void ParticleColorNode::checkProperties(const ParticleProperties& p) const {
  if (mode == ParticlePropertiesMode::GLOBAL) return;
  for (const char* key : {COLOR_START_COLORTRANSFORM, COLOR_END_COLORTRANSFORM}) {
    if (!p.value(key).as<ColorTransform>()) {
      throw Error("particle " + std::to_string(p.index) + ": " + key + " must be a ColorTransform");
    }
  }
}

// Multiplies into `mul` and adds to `off` rather than overwriting them, so the caller must fill
// both arrays beforehand, and several colourings can be stacked.
void ParticleColorNode::colorAt(const ParticleProperties& p, double t, double life, float mul[4],
                                float off[4]) const {
  const ColorTransform* a = &startColor;
  const ColorTransform* b = &endColor;
  if (mode != ParticlePropertiesMode::GLOBAL) {
    auto sa = p.value(COLOR_START_COLORTRANSFORM).as<ColorTransform>();
    auto sb = p.value(COLOR_END_COLORTRANSFORM).as<ColorTransform>();
    // Both ends are replaced together or not at all: with one missing, the node's own pair is
    // used.
    if (sa && sb) a = sa.get(), b = sb.get();
  }
  double k;
  if (usesCycle) {
    double shift = usesPhase ? cyclePhase / 360.0 : 0;
    // The wave starts at 0, peaks mid-cycle and returns to 0. With a duration of 2 and no shift, t
    // = 0.5 gives 0.5, t = 1 gives 1 and t = 2 gives 0; a phase of 180 degrees starts at 1.
    k = (1 - std::cos(2 * M_PI * (t / cycleDuration + shift))) / 2;
  } else {
    // Past the end of its life a particle keeps the end colour; with a life of 0 it stays at the
    // start colour.
    k = life > 0 ? std::clamp(t / life, 0.0, 1.0) : 0;
  }
  auto mix = [k](double x, double y) { return static_cast<float>(x + (y - x) * k); };
  if (usesMultiplier) {
    mul[0] *= mix(a->redMultiplier, b->redMultiplier);
    mul[1] *= mix(a->greenMultiplier, b->greenMultiplier);
    mul[2] *= mix(a->blueMultiplier, b->blueMultiplier);
    mul[3] *= mix(a->alphaMultiplier, b->alphaMultiplier);
  }
  if (usesOffset) {
    // Transform offsets count in steps of 1/255, so an offset of 255 adds 1.0 here.
    off[0] += mix(a->redOffset, b->redOffset) / 255.0f;
    off[1] += mix(a->greenOffset, b->greenOffset) / 255.0f;
    off[2] += mix(a->blueOffset, b->blueOffset) / 255.0f;
    off[3] += mix(a->alphaOffset, b->alphaOffset) / 255.0f;
  }
}

}  // namespace brindle::engine3d
