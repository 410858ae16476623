#pragma once

#include "platform/display/events/EventDispatcher.h"

namespace brindle::display {

// The device's accelerometer. A desktop has none: `isSupported` is false and no "update"
// (AccelerometerEvent) ever comes; `muted` is false, as nothing denies access to it.
class Accelerometer : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  static bool isSupported() { return false; }
  bool muted() const { return false; }
  // How often updates are wanted, in milliseconds (0 or more).
  void setRequestedUpdateInterval(double interval);
  double requestedUpdateInterval() const { return interval_; }

 private:
  double interval_ = 0;
};

}  // namespace brindle::display
