/*
 * Describes the sensor class to scripts and checks the update interval they request, which is
 * stored for requestedUpdateInterval to return.
 */
#include "platform/display/sensors/Accelerometer.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::display {

const ClassInfo& Accelerometer::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Accelerometer>("brindle.sensors.Accelerometer")
      .base<EventDispatcher>()
      .constructor<>()
      .staticProperty("isSupported", [] { return Accelerometer::isSupported(); })
      .property("muted", &Accelerometer::muted)
      .method("setRequestedUpdateInterval", &Accelerometer::setRequestedUpdateInterval)
      .build();
  return info;
}

void Accelerometer::setRequestedUpdateInterval(double interval) {
  // NaN < 0 is false, so the range test alone would accept NaN. A rejected value leaves the
  // earlier interval in place.
  if (!std::isfinite(interval) || interval < 0) {
    throw Error("The update interval must be a number of milliseconds, 0 or more");
  }
  interval_ = interval;
}

}  // namespace brindle::display
