#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// A camera's picture began (`activating` true) or stopped moving.
class ActivityEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string ACTIVITY = "activity";

  ActivityEvent(std::string type, bool bubbles = false, bool cancelable = false, bool activating = false);

  bool activating;
  std::shared_ptr<Event> clone() const override;
};

}  // namespace brindle::display
