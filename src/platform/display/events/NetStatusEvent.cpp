/*
 * Registers the network status event, whose one field of its own is the Value `info`, and supplies
 * its constructor and copy.
 */
#include "platform/display/events/NetStatusEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& NetStatusEvent::staticClassInfo() {
  // The local `info` is the class description and hides the member of that name; the qualified
  // &NetStatusEvent::info still means the member.
  static const ClassInfo info = ClassBuilder<NetStatusEvent>("brindle.events.NetStatusEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, Value>()
      .field("info", &NetStatusEvent::info)
      .staticField("NET_STATUS", &NetStatusEvent::NET_STATUS)
      .build();
  return info;
}

NetStatusEvent::NetStatusEvent(std::string type, bool bubbles, bool cancelable, Value info)
    : Event(std::move(type), bubbles, cancelable),
      info(std::move(info)) {}

std::shared_ptr<Event> NetStatusEvent::clone() const {
  return std::make_shared<NetStatusEvent>(*this);
}

}  // namespace brindle::display
