#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// The on-screen keyboard opening or closing; `triggerType` says whether the user or the
// program caused it.
class SoftKeyboardEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string SOFT_KEYBOARD_ACTIVATE = "softKeyboardActivate";
  static inline const std::string SOFT_KEYBOARD_ACTIVATING = "softKeyboardActivating";
  static inline const std::string SOFT_KEYBOARD_DEACTIVATE = "softKeyboardDeactivate";

  SoftKeyboardEvent(std::string type, bool bubbles = false, bool cancelable = false,
                    Value relatedObject = Value(), std::string triggerType = "");

  Value relatedObject;
  std::string triggerType;
  std::shared_ptr<Event> clone() const override;
};

using SoftKeyboardEventPtr = std::shared_ptr<SoftKeyboardEvent>;

}  // namespace brindle::display
