/*
 * Registers the security error event as a subclass of ErrorEvent, adding one type name, and
 * supplies its constructor and copy.
 */
#include "platform/display/events/SecurityErrorEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& SecurityErrorEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SecurityErrorEvent>("brindle.events.SecurityErrorEvent")
      .base<ErrorEvent>()
      .constructor<std::string, bool, bool, std::string, int>()
      .staticField("SECURITY_ERROR", &SecurityErrorEvent::SECURITY_ERROR)
      .build();
  return info;
}

SecurityErrorEvent::SecurityErrorEvent(std::string type, bool bubbles, bool cancelable,
                                       std::string text, int errorID)
    : ErrorEvent(std::move(type), bubbles, cancelable, std::move(text), errorID) {}

// Overrides the copy so that a cloned event keeps this class and can still be told apart from
// other ErrorEvent objects.
std::shared_ptr<Event> SecurityErrorEvent::clone() const {
  return std::make_shared<SecurityErrorEvent>(*this);
}

}  // namespace brindle::display
