#pragma once

#include "platform/display/events/Event.h"

namespace brindle::display {

// Mouse input: positions in stage and local coordinates, button state, wheel delta.
class MouseEvent : public Event {
  BRINDLE_OBJECT
 public:
  MouseEvent(std::string type, bool bubbles = true, bool cancelable = false, double localX = 0,
             double localY = 0, Value relatedObject = Value(), bool ctrlKey = false,
             bool altKey = false, bool shiftKey = false, bool buttonDown = false, int delta = 0);

  double localX, localY;
  double stageX = 0, stageY = 0;
  Value relatedObject;
  bool ctrlKey, altKey, shiftKey, buttonDown;
  int delta;
  int clickCount = 0;
  std::shared_ptr<Event> clone() const override;
};

// Focus changes; `relatedObject` is the object that loses or gains the focus.
class FocusEvent : public Event {
  BRINDLE_OBJECT
 public:
  FocusEvent(std::string type, bool bubbles = true, bool cancelable = false,
             Value relatedObject = Value(), bool shiftKey = false, int keyCode = 0);
  Value relatedObject;
  bool shiftKey;
  int keyCode;
  std::shared_ptr<Event> clone() const override;
};

class TimerEvent : public Event {
  BRINDLE_OBJECT
 public:
  explicit TimerEvent(std::string type, bool bubbles = false, bool cancelable = false)
      : Event(std::move(type), bubbles, cancelable) {}
  std::shared_ptr<Event> clone() const override;
};

}  // namespace brindle::display
