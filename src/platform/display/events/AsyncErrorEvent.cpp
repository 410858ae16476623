/*
 * Extends ErrorEvent with a Value, so that the raised error itself travels beside its text, and
 * registers that value as a field.
 */
#include "platform/display/events/AsyncErrorEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& AsyncErrorEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<AsyncErrorEvent>("brindle.events.AsyncErrorEvent")
      .base<ErrorEvent>()
      .constructor<std::string, bool, bool, std::string, Value>()
      .field("error", &AsyncErrorEvent::error)
      .staticField("ASYNC_ERROR", &AsyncErrorEvent::ASYNC_ERROR)
      .build();
  return info;
}

AsyncErrorEvent::AsyncErrorEvent(std::string type, bool bubbles, bool cancelable, std::string text,
                                 Value error)
    : ErrorEvent(std::move(type), bubbles, cancelable, std::move(text), 0),
      error(std::move(error)) {}

std::shared_ptr<Event> AsyncErrorEvent::clone() const {
  return std::make_shared<AsyncErrorEvent>(*this);
}

}  // namespace brindle::display
