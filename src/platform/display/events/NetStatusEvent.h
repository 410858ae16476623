#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// A status report of a network connection or stream; `info` is a record with its `code` and
// `level`.
class NetStatusEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string NET_STATUS = "netStatus";

  NetStatusEvent(std::string type, bool bubbles = false, bool cancelable = false,
                 Value info = Value());

  Value info;
  std::shared_ptr<Event> clone() const override;
};

using NetStatusEventPtr = std::shared_ptr<NetStatusEvent>;

}  // namespace brindle::display
