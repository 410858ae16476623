/*
 * Puts a number beside the text of a TextEvent and registers the class, which is in turn the base
 * of AsyncErrorEvent.
 */
#include "platform/display/events/ErrorEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& ErrorEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ErrorEvent>("brindle.events.ErrorEvent")
      .base<TextEvent>()
      .constructor<std::string, bool, bool, std::string, int>()
      .field("errorID", &ErrorEvent::errorID)
      .staticField("ERROR", &ErrorEvent::ERROR)
      .build();
  return info;
}

ErrorEvent::ErrorEvent(std::string type, bool bubbles, bool cancelable, std::string text,
                       int errorID)
    : TextEvent(std::move(type), bubbles, cancelable, std::move(text)),
      errorID(errorID) {}

// A subclass must override this again, or its clone would be a plain ErrorEvent without the
// subclass's fields.
std::shared_ptr<Event> ErrorEvent::clone() const { return std::make_shared<ErrorEvent>(*this); }

}  // namespace brindle::display
