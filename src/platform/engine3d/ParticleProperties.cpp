/*
 * Keeps a particle's fixed fields as declared members, while values under other names go through
 * the dynamic accessors into a record, where the nodes look them up with `value`.
 */
#include "platform/engine3d/ParticleProperties.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& ParticleProperties::staticClassInfo() {
  using P = ParticleProperties;
  static const ClassInfo info = ClassBuilder<P>("brindle.engine3d.ParticleProperties")
      .constructor<>()
      .field("index", &P::index)
      .field("total", &P::total)
      .field("startTime", &P::startTime)
      .field("duration", &P::duration)
      .field("delay", &P::delay)
      .build();
  return info;
}

bool ParticleProperties::getDynamic(std::string_view name, Value& out) {
  // Reports false and leaves `out` untouched for a name that was not set.
  if (!values_->has(name)) return false;
  out = values_->get(name);
  return true;
}

bool ParticleProperties::setDynamic(std::string_view name, const Value& value) {
  values_->set(name, value);
  return true;
}

}  // namespace brindle::engine3d
