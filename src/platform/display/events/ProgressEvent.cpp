/*
 * Registers the progress event with its two byte counts and two type names, and supplies its
 * constructor and copy.
 */
#include "platform/display/events/ProgressEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& ProgressEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ProgressEvent>("brindle.events.ProgressEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, double, double>()
      .field("bytesLoaded", &ProgressEvent::bytesLoaded)
      .field("bytesTotal", &ProgressEvent::bytesTotal)
      .staticField("PROGRESS", &ProgressEvent::PROGRESS)
      .staticField("SOCKET_DATA", &ProgressEvent::SOCKET_DATA)
      .build();
  return info;
}

// The counts are stored as given, with no check that bytesLoaded stays within bytesTotal.
// bytesTotal is 0 when left out, so test it before dividing by it.
ProgressEvent::ProgressEvent(std::string type, bool bubbles, bool cancelable, double bytesLoaded,
                             double bytesTotal)
    : Event(std::move(type), bubbles, cancelable),
      bytesLoaded(bytesLoaded),
      bytesTotal(bytesTotal) {}

std::shared_ptr<Event> ProgressEvent::clone() const {
  return std::make_shared<ProgressEvent>(*this);
}

}  // namespace brindle::display
