#pragma once

#include <string>

#include "core/Array.h"
#include "platform/display/events/Event.h"

namespace brindle::display {

// The status code of an HTTP response, with the address and headers it came with.
class HTTPStatusEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string HTTP_STATUS = "httpStatus";

  HTTPStatusEvent(std::string type, bool bubbles = false, bool cancelable = false, int status = 0,
                  bool redirected = false);

  int status;
  bool redirected;
  std::string responseURL;
  ArrayPtr responseHeaders = Array::make();
  std::shared_ptr<Event> clone() const override;
};

using HTTPStatusEventPtr = std::shared_ptr<HTTPStatusEvent>;

}  // namespace brindle::display
