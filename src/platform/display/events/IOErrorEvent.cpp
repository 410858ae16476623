/*
 * Registers the I/O error event as a subclass of ErrorEvent and supplies its constructor and copy.
 */
#include "platform/display/events/IOErrorEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& IOErrorEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<IOErrorEvent>("brindle.events.IOErrorEvent")
      .base<ErrorEvent>()
      .constructor<std::string, bool, bool, std::string, int>()
      .staticField("IO_ERROR", &IOErrorEvent::IO_ERROR)
      .build();
  return info;
}

// text and errorID are stored by ErrorEvent; this class has no fields of its own, which is why
// none are registered above.
IOErrorEvent::IOErrorEvent(std::string type, bool bubbles, bool cancelable, std::string text,
                           int errorID)
    : ErrorEvent(std::move(type), bubbles, cancelable, std::move(text), errorID) {}

std::shared_ptr<Event> IOErrorEvent::clone() const { return std::make_shared<IOErrorEvent>(*this); }

}  // namespace brindle::display
