#pragma once

#include <vector>

#include "core/Function.h"
#include "platform/engine3d/ParticleNodeBase.h"

namespace brindle::engine3d {

// The behaviours (nodes) that a group of particles share, and how their life is timed: with
// `usesDuration` a particle lives `duration` seconds from its `startTime`; with `usesLooping`
// it starts again after each life (and its `delay`, with `usesDelay`). `initParticleFunc` is
// called once per particle, with its ParticleProperties, when an animator first plays.
class ParticleAnimationSet : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  explicit ParticleAnimationSet(bool usesDuration = false, bool usesLooping = false, bool usesDelay = false);
  void addAnimation(const ParticleNodeBasePtr& node);
  bool hasAnimation(const ParticleNodeBasePtr& node) const;
  const std::vector<ParticleNodeBasePtr>& nodes() const { return nodes_; }
  template <class N>
  std::shared_ptr<N> find() const {
    for (const auto& n : nodes_) {
      if (auto p = std::dynamic_pointer_cast<N>(n)) return p;
    }
    return nullptr;
  }

  const bool usesDuration, usesLooping, usesDelay;
  FunctionPtr initParticleFunc;

 private:
  std::vector<ParticleNodeBasePtr> nodes_;
};

using ParticleAnimationSetPtr = std::shared_ptr<ParticleAnimationSet>;

}  // namespace brindle::engine3d
