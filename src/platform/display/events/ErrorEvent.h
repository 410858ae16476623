#pragma once

#include <string>

#include "platform/display/events/TextEvent.h"

namespace brindle::display {

// A failure reported as an event: `text` says what went wrong, `errorID` is its number.
class ErrorEvent : public TextEvent {
  BRINDLE_OBJECT
 public:
  static inline const std::string ERROR = "error";

  ErrorEvent(std::string type, bool bubbles = false, bool cancelable = false, std::string text = "",
             int errorID = 0);

  int errorID;
  std::shared_ptr<Event> clone() const override;
};

using ErrorEventPtr = std::shared_ptr<ErrorEvent>;

}  // namespace brindle::display
