#pragma once

#include "core/Record.h"
#include "platform/display/events/EventDispatcher.h"

namespace brindle::engine3d {

// What an animation set's `initParticleFunc` is handed for each particle: its `index` and the
// `total`, the timing it fills in (`startTime`, `duration`, `delay`, in seconds), and the
// per-particle values of the nodes, set under the nodes' property names
// (`prop[ParticleVelocityNode.VELOCITY_VECTOR3D] = Vector3D.new(...)`).
class ParticleProperties : public Object {
  BRINDLE_OBJECT
 public:
  int index = 0;
  int total = 0;
  double startTime = 0;
  double duration = 1000;
  double delay = 0;
  Value value(const std::string& name) const { return values_->get(name); }

 protected:
  bool getDynamic(std::string_view name, Value& out) override;
  bool setDynamic(std::string_view name, const Value& value) override;

 private:
  RecordPtr values_ = Record::make();
};

using ParticlePropertiesPtr = std::shared_ptr<ParticleProperties>;

}  // namespace brindle::engine3d
