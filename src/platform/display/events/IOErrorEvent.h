#pragma once

#include <string>

#include "platform/display/events/ErrorEvent.h"

namespace brindle::display {

// A failed read or load: missing file, bad data, refused connection.
class IOErrorEvent : public ErrorEvent {
  BRINDLE_OBJECT
 public:
  static inline const std::string IO_ERROR = "ioError";

  IOErrorEvent(std::string type, bool bubbles = false, bool cancelable = false,
               std::string text = "", int errorID = 0);

  std::shared_ptr<Event> clone() const override;
};

using IOErrorEventPtr = std::shared_ptr<IOErrorEvent>;

}  // namespace brindle::display
