/*
 * Carries one acceleration reading as an event and describes the class by name through
 * ClassBuilder; the constructor hands type and flags to Event and keeps the four numbers itself.
 */
#include "platform/display/events/AccelerometerEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& AccelerometerEvent::staticClassInfo() {
  // The constructor's type list mirrors the order of the C++ parameters, so a parameter added
  // there belongs here too.
  static const ClassInfo info = ClassBuilder<AccelerometerEvent>("brindle.events.AccelerometerEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, double, double, double, double>()
      .field("timestamp", &AccelerometerEvent::timestamp)
      .field("accelerationX", &AccelerometerEvent::accelerationX)
      .field("accelerationY", &AccelerometerEvent::accelerationY)
      .field("accelerationZ", &AccelerometerEvent::accelerationZ)
      .staticField("UPDATE", &AccelerometerEvent::UPDATE)
      .build();
  return info;
}

AccelerometerEvent::AccelerometerEvent(std::string type, bool bubbles, bool cancelable,
                                       double timestamp, double accelerationX, double accelerationY,
                                       double accelerationZ)
    : Event(std::move(type), bubbles, cancelable),
      timestamp(timestamp),
      accelerationX(accelerationX),
      accelerationY(accelerationY),
      accelerationZ(accelerationZ) {}

std::shared_ptr<Event> AccelerometerEvent::clone() const {
  // Copying *this also carries over the target, phase and stop flags, which Event::clone leaves at
  // their defaults.
  return std::make_shared<AccelerometerEvent>(*this);
}

}  // namespace brindle::display
