#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// A key pressed or released, sent to the object that has the keyboard focus. `keyCode` names
// the key, `charCode` the character it types (0 for none).
class KeyboardEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string KEY_DOWN = "keyDown";
  static inline const std::string KEY_UP = "keyUp";

  KeyboardEvent(std::string type, bool bubbles = true, bool cancelable = false, int charCode = 0,
                int keyCode = 0, int keyLocation = 0, bool ctrlKey = false, bool altKey = false,
                bool shiftKey = false, bool controlKey = false, bool commandKey = false);

  int charCode;
  int keyCode;
  int keyLocation;
  bool ctrlKey;
  bool altKey;
  bool shiftKey;
  bool controlKey;
  bool commandKey;
  std::shared_ptr<Event> clone() const override;
};

using KeyboardEventPtr = std::shared_ptr<KeyboardEvent>;

}  // namespace brindle::display
