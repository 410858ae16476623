#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// A device's report of its state: `code` ("Camera.Unmuted", ...) and `level` ("status" or
// "error").
class StatusEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string STATUS = "status";

  StatusEvent(std::string type, bool bubbles = false, bool cancelable = false, std::string code = "",
              std::string level = "");

  std::string code;
  std::string level;
  std::shared_ptr<Event> clone() const override;
};

}  // namespace brindle::display
