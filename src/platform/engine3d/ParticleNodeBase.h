#pragma once

#include "platform/display/events/EventDispatcher.h"
#include "platform/engine3d/ParticleProperties.h"
#include "platform/engine3d/ParticlePropertiesMode.h"

namespace brindle::engine3d {

// One behaviour of a particle animation set. `mode` says whether its values are the node's
// own or each particle's (ParticlePropertiesMode).
class ParticleNodeBase : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  explicit ParticleNodeBase(int mode = ParticlePropertiesMode::GLOBAL)
      : mode(ParticlePropertiesMode::check(mode)) {}
  const int mode;
  // Checks the values a particle's properties give this node, once, after initParticleFunc.
  virtual void checkProperties(const ParticleProperties&) const {}
};

using ParticleNodeBasePtr = std::shared_ptr<ParticleNodeBase>;

}  // namespace brindle::engine3d
