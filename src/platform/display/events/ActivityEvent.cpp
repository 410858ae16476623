/*
 * Adds one boolean to Event and registers the class under its name, with Event as its base so that
 * the shared fields need no second entry.
 */
#include "platform/display/events/ActivityEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& ActivityEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ActivityEvent>("brindle.events.ActivityEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, bool>()
      .field("activating", &ActivityEvent::activating)
      .staticField("ACTIVITY", &ActivityEvent::ACTIVITY)
      .build();
  return info;
}

ActivityEvent::ActivityEvent(std::string type, bool bubbles, bool cancelable, bool activating)
    : Event(std::move(type), bubbles, cancelable), activating(activating) {}

// The copy constructor keeps the dispatch state as well as `activating`.
std::shared_ptr<Event> ActivityEvent::clone() const { return std::make_shared<ActivityEvent>(*this); }

}  // namespace brindle::display
