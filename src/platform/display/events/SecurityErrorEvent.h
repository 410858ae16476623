#pragma once

#include "platform/display/events/ErrorEvent.h"

namespace brindle::display {

// A load refused for safety: a peer whose certificate cannot be trusted, or a redirect to a
// scheme other than http and https.
class SecurityErrorEvent : public ErrorEvent {
  BRINDLE_OBJECT
 public:
  static inline const std::string SECURITY_ERROR = "securityError";

  SecurityErrorEvent(std::string type, bool bubbles = false, bool cancelable = false,
                     std::string text = "", int errorID = 0);

  std::shared_ptr<Event> clone() const override;
};

}  // namespace brindle::display
