/*
 * Registers the keyboard event with its fields and two type names, builds it from eleven
 * positional arguments and copies it.
 */
#include "platform/display/events/KeyboardEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& KeyboardEvent::staticClassInfo() {
  // The three ints and five bools after the first three types follow the constructor's order.
  // Swapping two neighbours of the same type in the C++ signature would still compile, but would
  // put values in the wrong fields.
  static const ClassInfo info = ClassBuilder<KeyboardEvent>("brindle.events.KeyboardEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, int, int, int, bool, bool, bool, bool, bool>()
      .field("charCode", &KeyboardEvent::charCode)
      .field("keyCode", &KeyboardEvent::keyCode)
      .field("keyLocation", &KeyboardEvent::keyLocation)
      .field("ctrlKey", &KeyboardEvent::ctrlKey)
      .field("altKey", &KeyboardEvent::altKey)
      .field("shiftKey", &KeyboardEvent::shiftKey)
      .field("controlKey", &KeyboardEvent::controlKey)
      .field("commandKey", &KeyboardEvent::commandKey)
      .staticField("KEY_DOWN", &KeyboardEvent::KEY_DOWN)
      .staticField("KEY_UP", &KeyboardEvent::KEY_UP)
      .build();
  return info;
}

// ctrlKey and controlKey are separate flags, stored as given; setting one does not set the other.
// Here controlKey comes before commandKey, while TouchEvent takes them the other way round.
KeyboardEvent::KeyboardEvent(std::string type, bool bubbles, bool cancelable, int charCode,
                             int keyCode, int keyLocation, bool ctrlKey, bool altKey, bool shiftKey,
                             bool controlKey, bool commandKey)
    : Event(std::move(type), bubbles, cancelable),
      charCode(charCode),
      keyCode(keyCode),
      keyLocation(keyLocation),
      ctrlKey(ctrlKey),
      altKey(altKey),
      shiftKey(shiftKey),
      controlKey(controlKey),
      commandKey(commandKey) {}

std::shared_ptr<Event> KeyboardEvent::clone() const {
  return std::make_shared<KeyboardEvent>(*this);
}

}  // namespace brindle::display
