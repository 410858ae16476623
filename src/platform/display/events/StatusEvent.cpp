/*
 * Registers the status event with its `code` and `level` strings, and supplies its constructor and
 * copy.
 */
#include "platform/display/events/StatusEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& StatusEvent::staticClassInfo() {
  // The last two types are both strings, code first and level second; exchanging them would
  // compile and silently swap the two values.
  static const ClassInfo info = ClassBuilder<StatusEvent>("brindle.events.StatusEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, std::string, std::string>()
      .field("code", &StatusEvent::code)
      .field("level", &StatusEvent::level)
      .staticField("STATUS", &StatusEvent::STATUS)
      .build();
  return info;
}

StatusEvent::StatusEvent(std::string type, bool bubbles, bool cancelable, std::string code, std::string level)
    : Event(std::move(type), bubbles, cancelable), code(std::move(code)), level(std::move(level)) {}

std::shared_ptr<Event> StatusEvent::clone() const { return std::make_shared<StatusEvent>(*this); }

}  // namespace brindle::display
