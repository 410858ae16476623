#pragma once

#include <cstdint>
#include <string>

#include "core/Object.h"

namespace brindle::display {

// The touch devices SDL reports, and the delivery of their touches as TouchEvents: in the
// "touchPoint" input mode every finger that goes down, moves and lifts becomes "touchBegin",
// "touchMove" (with "touchOver" and "touchOut" as it crosses objects) and "touchEnd" on the
// object under it, and "touchTap" when it lifts over the object it went down on.
class Multitouch : public Object {
  BRINDLE_OBJECT
 public:
  static std::string inputMode();
  static void setInputMode(const std::string& mode);
  // Whether a touch device is attached.
  static bool supportsTouchEvents();
  // How many touch points the attached devices have reported at once (0 without a device).
  static int maxTouchPoints();
  static bool supportsGestureEvents() { return false; }
  static bool mapTouchToMouse;

  // A touch as the window delivers it: `phase` is "begin", "move" or "end"; stage coordinates.
  static void touch(const std::string& phase, int64_t id, double stageX, double stageY,
                    double pressure);
  // Forgets the touches in progress (a new run starts with none).
  static void reset();
};

}  // namespace brindle::display
