/*
 * Describes the mouse, focus and timer events to scripts, each on top of Event's members, and
 * fills them from their constructor arguments. Each class overrides clone to copy the whole
 * object, where Event's own clone passes on just the type and the two flags.
 */
#include "platform/display/Events.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& MouseEvent::staticClassInfo() {
  // The types listed for the constructor follow the C++ parameters in order, so a change to one
  // list has to be made in the other.
  static const ClassInfo info = ClassBuilder<MouseEvent>("openfl.events.MouseEvent")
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
      .build();
  return info;
}

// Takes no stageX, stageY or clickCount; code that needs them sets the fields after construction.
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

// Copying the object keeps the fields that the constructor does not take, such as clickCount.
std::shared_ptr<Event> MouseEvent::clone() const { return std::make_shared<MouseEvent>(*this); }

const ClassInfo& FocusEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FocusEvent>("openfl.events.FocusEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, Value, bool, int>()
      .field("relatedObject", &FocusEvent::relatedObject)
      .field("shiftKey", &FocusEvent::shiftKey)
      .field("keyCode", &FocusEvent::keyCode)
      .build();
  return info;
}

FocusEvent::FocusEvent(std::string type, bool bubbles, bool cancelable, Value relatedObject,
                       bool shiftKey, int keyCode)
    : Event(std::move(type), bubbles, cancelable),
      relatedObject(std::move(relatedObject)),
      shiftKey(shiftKey),
      keyCode(keyCode) {}

// The pointer is to Event but the object is a FocusEvent, so code that holds just the base can
// copy it without knowing its class.
std::shared_ptr<Event> FocusEvent::clone() const { return std::make_shared<FocusEvent>(*this); }

const ClassInfo& TimerEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<TimerEvent>("openfl.events.TimerEvent")
      .base<Event>()
      .constructor<std::string, bool, bool>()
      .build();
  return info;
}

// Needed although no extra field is registered: the inherited clone would turn the copy into a
// plain Event.
std::shared_ptr<Event> TimerEvent::clone() const { return std::make_shared<TimerEvent>(*this); }

}  // namespace brindle::display
