/*
 * Registers the on-screen keyboard event with its two fields and three type names, and supplies
 * its constructor and copy.
 */
#include "platform/display/events/SoftKeyboardEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& SoftKeyboardEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SoftKeyboardEvent>("brindle.events.SoftKeyboardEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, Value, std::string>()
      .field("relatedObject", &SoftKeyboardEvent::relatedObject)
      .field("triggerType", &SoftKeyboardEvent::triggerType)
      .staticField("SOFT_KEYBOARD_ACTIVATE", &SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATE)
      .staticField("SOFT_KEYBOARD_ACTIVATING", &SoftKeyboardEvent::SOFT_KEYBOARD_ACTIVATING)
      .staticField("SOFT_KEYBOARD_DEACTIVATE", &SoftKeyboardEvent::SOFT_KEYBOARD_DEACTIVATE)
      .build();
  return info;
}

// triggerType is a free string that is stored unchecked and defaults to empty. The parameters are
// taken by value and moved, so a caller passing temporaries pays for no extra string copy.
SoftKeyboardEvent::SoftKeyboardEvent(std::string type, bool bubbles, bool cancelable,
                                     Value relatedObject, std::string triggerType)
    : Event(std::move(type), bubbles, cancelable),
      relatedObject(std::move(relatedObject)),
      triggerType(std::move(triggerType)) {}

std::shared_ptr<Event> SoftKeyboardEvent::clone() const {
  return std::make_shared<SoftKeyboardEvent>(*this);
}

}  // namespace brindle::display
