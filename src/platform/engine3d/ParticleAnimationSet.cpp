/*
 * Holds the ordered list of behaviour nodes and the timing flags that an animator reads when it
 * evaluates particles, and exposes them to scripts.
 */
#include "platform/engine3d/ParticleAnimationSet.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& ParticleAnimationSet::staticClassInfo() {
  using S = ParticleAnimationSet;
  static const ClassInfo info = ClassBuilder<S>("brindle.engine3d.ParticleAnimationSet")
      .base<display::EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr {
        // The flags are const members, so how the set times its particles is fixed here for its
        // lifetime.
        return std::make_shared<S>(argOr(a, 0, false), argOr(a, 1, false), argOr(a, 2, false));
      })
      .method("addAnimation", &S::addAnimation)
      .method("hasAnimation", &S::hasAnimation)
      .property("usesDuration", [](S& s) { return s.usesDuration; })
      .property("usesLooping", [](S& s) { return s.usesLooping; })
      .property("usesDelay", [](S& s) { return s.usesDelay; })
      .property("animations", [](S& s) { return s.nodes(); })
      .field("initParticleFunc", &S::initParticleFunc)
      .build();
  return info;
}

ParticleAnimationSet::ParticleAnimationSet(bool usesDuration, bool usesLooping, bool usesDelay)
    : usesDuration(usesDuration), usesLooping(usesLooping), usesDelay(usesDelay) {}

void ParticleAnimationSet::addAnimation(const ParticleNodeBasePtr& node) {
  if (!node) throw Error("addAnimation: the node is null");
  // Duplicates are judged by pointer: the same node is kept once, but two nodes of one class both
  // stay in the list, and find() returns the one added first.
  if (!hasAnimation(node)) nodes_.push_back(node);
}

bool ParticleAnimationSet::hasAnimation(const ParticleNodeBasePtr& node) const {
  return std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

}  // namespace brindle::engine3d
