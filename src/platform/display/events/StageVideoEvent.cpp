/*
 * Registers the stage video event with three string fields and its constants, and supplies its
 * constructor and copy.
 */
#include "platform/display/events/StageVideoEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& StageVideoEvent::staticClassInfo() {
  // No constructor() call here, unlike the other event classes of this folder: the description
  // offers the fields for reading but no way to build the event from arguments.
  static const ClassInfo info = ClassBuilder<StageVideoEvent>("brindle.events.StageVideoEvent")
      .base<Event>()
      .field("status", &StageVideoEvent::status)
      .field("colorSpace", &StageVideoEvent::colorSpace)
      .field("codecInfo", &StageVideoEvent::codecInfo)
      .staticField("RENDER_STATE", &StageVideoEvent::RENDER_STATE)
      .staticField("RENDER_STATUS_ACCELERATED", &StageVideoEvent::RENDER_STATUS_ACCELERATED)
      .staticField("RENDER_STATUS_SOFTWARE", &StageVideoEvent::RENDER_STATUS_SOFTWARE)
      .staticField("RENDER_STATUS_UNAVAILABLE", &StageVideoEvent::RENDER_STATUS_UNAVAILABLE)
      .build();
  return info;
}

// codecInfo is not a parameter and stays empty until it is assigned on the finished event.
StageVideoEvent::StageVideoEvent(std::string type, bool bubbles, bool cancelable,
                                 std::string status, std::string colorSpace)
    : Event(std::move(type), bubbles, cancelable),
      status(std::move(status)),
      colorSpace(std::move(colorSpace)) {}

std::shared_ptr<Event> StageVideoEvent::clone() const {
  return std::make_shared<StageVideoEvent>(*this);
}

}  // namespace brindle::display
