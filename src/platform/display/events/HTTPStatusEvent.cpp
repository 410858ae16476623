/*
 * Describes the HTTP status event to the class system, fills it from constructor arguments and
 * copies it. The constructor covers status and redirected only.
 */
#include "platform/display/events/HTTPStatusEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& HTTPStatusEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<HTTPStatusEvent>("brindle.events.HTTPStatusEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, int, bool>()
      .field("status", &HTTPStatusEvent::status)
      .field("redirected", &HTTPStatusEvent::redirected)
      .field("responseURL", &HTTPStatusEvent::responseURL)
      .field("responseHeaders", &HTTPStatusEvent::responseHeaders)
      .staticField("HTTP_STATUS", &HTTPStatusEvent::HTTP_STATUS)
      .build();
  return info;
}

// responseURL starts empty and responseHeaders as a new array for each event built here; whoever
// creates the event fills them in afterwards.
HTTPStatusEvent::HTTPStatusEvent(std::string type, bool bubbles, bool cancelable, int status,
                                 bool redirected)
    : Event(std::move(type), bubbles, cancelable),
      status(status),
      redirected(redirected) {}

// Copies the responseHeaders pointer, not the array, so a header pushed through the clone also
// shows in the original.
std::shared_ptr<Event> HTTPStatusEvent::clone() const {
  return std::make_shared<HTTPStatusEvent>(*this);
}

}  // namespace brindle::display
