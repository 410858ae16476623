/*
 * Registers mouse, focus and timer events with the class system and supplies their constructors
 * and copies. The classes share one pattern: staticClassInfo() describes base, constructor, fields
 * and type names to ClassBuilder, the constructor hands type, bubbles and cancelable to Event and
 * keeps the rest, and clone() makes a new object of the same class. The event type names are
 * strings returned by the staticProperty functions. The constructor type lists repeat the C++
 * signatures by hand, so the two have to change together.
 */
#include "platform/display/events/Events.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& MouseEvent::staticClassInfo() {
  // A function-local static is built on the first call and reused afterwards; C++ makes sure this
  // happens once even when several threads arrive together.
  static const ClassInfo info = ClassBuilder<MouseEvent>("brindle.events.MouseEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, double, double, Value, bool, bool, bool, bool, int>()
      .field("localX", &MouseEvent::localX)
      .field("localY", &MouseEvent::localY)
      .field("stageX", &MouseEvent::stageX)
      .field("stageY", &MouseEvent::stageY)
      .field("relatedObject", &MouseEvent::relatedObject)
      .field("ctrlKey", &MouseEvent::ctrlKey)
      .field("altKey", &MouseEvent::altKey)
      .field("shiftKey", &MouseEvent::shiftKey)
      .field("buttonDown", &MouseEvent::buttonDown)
      .field("delta", &MouseEvent::delta)
      .field("clickCount", &MouseEvent::clickCount)
      .staticProperty("CLICK", [] { return std::string("click"); })
      .staticProperty("DOUBLE_CLICK", [] { return std::string("doubleClick"); })
      .staticProperty("MIDDLE_CLICK", [] { return std::string("middleClick"); })
      .staticProperty("MIDDLE_MOUSE_DOWN", [] { return std::string("middleMouseDown"); })
      .staticProperty("MIDDLE_MOUSE_UP", [] { return std::string("middleMouseUp"); })
      .staticProperty("MOUSE_DOWN", [] { return std::string("mouseDown"); })
      .staticProperty("MOUSE_MOVE", [] { return std::string("mouseMove"); })
      .staticProperty("MOUSE_OUT", [] { return std::string("mouseOut"); })
      .staticProperty("MOUSE_OVER", [] { return std::string("mouseOver"); })
      .staticProperty("MOUSE_UP", [] { return std::string("mouseUp"); })
      .staticProperty("MOUSE_WHEEL", [] { return std::string("mouseWheel"); })
      .staticProperty("RIGHT_CLICK", [] { return std::string("rightClick"); })
      .staticProperty("RIGHT_MOUSE_DOWN", [] { return std::string("rightMouseDown"); })
      .staticProperty("RIGHT_MOUSE_UP", [] { return std::string("rightMouseUp"); })
      .staticProperty("ROLL_OUT", [] { return std::string("rollOut"); })
      .staticProperty("ROLL_OVER", [] { return std::string("rollOver"); })
      .build();
  return info;
}

// stageX, stageY and clickCount are not parameters. They keep the header's 0 until someone assigns
// them, and are not worked out from localX and localY.
MouseEvent::MouseEvent(std::string type, bool bubbles, bool cancelable, double localX,
                       double localY, Value relatedObject, bool ctrlKey, bool altKey,
                       bool shiftKey, bool buttonDown, int delta)
    : Event(std::move(type), bubbles, cancelable),
      localX(localX),
      localY(localY),
      relatedObject(std::move(relatedObject)),
      ctrlKey(ctrlKey),
      altKey(altKey),
      shiftKey(shiftKey),
      buttonDown(buttonDown),
      delta(delta) {}

// Copies through MouseEvent's own copy constructor, so values assigned after construction, such as
// stageX and clickCount, come along. A subclass without its own clone() would be copied as a plain
// MouseEvent.
std::shared_ptr<Event> MouseEvent::clone() const { return std::make_shared<MouseEvent>(*this); }

const ClassInfo& FocusEvent::staticClassInfo() {
  // The type list ends in Value, bool, int, which stand for relatedObject, shiftKey and keyCode in
  // the order of the C++ constructor.
  static const ClassInfo info = ClassBuilder<FocusEvent>("brindle.events.FocusEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, Value, bool, int>()
      .field("relatedObject", &FocusEvent::relatedObject)
      .field("shiftKey", &FocusEvent::shiftKey)
      .field("keyCode", &FocusEvent::keyCode)
      .staticProperty("FOCUS_IN", [] { return std::string("focusIn"); })
      .staticProperty("FOCUS_OUT", [] { return std::string("focusOut"); })
      .staticProperty("KEY_FOCUS_CHANGE", [] { return std::string("keyFocusChange"); })
      .staticProperty("MOUSE_FOCUS_CHANGE", [] { return std::string("mouseFocusChange"); })
      .build();
  return info;
}

FocusEvent::FocusEvent(std::string type, bool bubbles, bool cancelable, Value relatedObject,
                       bool shiftKey, int keyCode)
    : Event(std::move(type), bubbles, cancelable),
      relatedObject(std::move(relatedObject)),
      shiftKey(shiftKey),
      keyCode(keyCode) {}

std::shared_ptr<Event> FocusEvent::clone() const { return std::make_shared<FocusEvent>(*this); }

const ClassInfo& TimerEvent::staticClassInfo() {
  // There are no field() calls because the event adds only type names to Event. Unlike the mouse
  // and focus events, it does not bubble by default.
  static const ClassInfo info = ClassBuilder<TimerEvent>("brindle.events.TimerEvent")
      .base<Event>()
      .constructor<std::string, bool, bool>()
      .staticProperty("TIMER", [] { return std::string("timer"); })
      .staticProperty("TIMER_COMPLETE", [] { return std::string("timerComplete"); })
      .build();
  return info;
}

// The override is needed even without extra fields: it keeps the copy a TimerEvent.
std::shared_ptr<Event> TimerEvent::clone() const { return std::make_shared<TimerEvent>(*this); }

}  // namespace brindle::display
