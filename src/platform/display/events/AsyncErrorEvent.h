#pragma once

#include <string>

#include "platform/display/events/ErrorEvent.h"

namespace brindle::display {

// An error raised by code that ran apart from its caller; `error` is the error value.
class AsyncErrorEvent : public ErrorEvent {
  BRINDLE_OBJECT
 public:
  static inline const std::string ASYNC_ERROR = "asyncError";

  AsyncErrorEvent(std::string type, bool bubbles = false, bool cancelable = false,
                  std::string text = "", Value error = Value());

  Value error;
  std::shared_ptr<Event> clone() const override;
};

using AsyncErrorEventPtr = std::shared_ptr<AsyncErrorEvent>;

}  // namespace brindle::display
