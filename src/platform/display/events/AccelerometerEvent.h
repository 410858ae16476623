/*
 * Declares an Event that adds four plain numbers, set at construction and open to change
 * afterwards.
 */
#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// A reading of the acceleration sensor, in g along each axis.
class AccelerometerEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string UPDATE = "update";

  AccelerometerEvent(std::string type, bool bubbles = false, bool cancelable = false,
                     double timestamp = 0, double accelerationX = 0, double accelerationY = 0,
                     double accelerationZ = 0);

  double timestamp;
  double accelerationX;
  double accelerationY;
  double accelerationZ;
  // Shared pointers have no covariant return types, so this answers shared_ptr<Event> and a caller
  // that needs the readings must cast.
  std::shared_ptr<Event> clone() const override;
};

using AccelerometerEventPtr = std::shared_ptr<AccelerometerEvent>;

}  // namespace brindle::display
