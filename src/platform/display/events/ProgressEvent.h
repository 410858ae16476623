#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// Progress of a load or of data arriving on a socket, in bytes.
class ProgressEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string PROGRESS = "progress";
  static inline const std::string SOCKET_DATA = "socketData";

  ProgressEvent(std::string type, bool bubbles = false, bool cancelable = false,
                double bytesLoaded = 0, double bytesTotal = 0);

  double bytesLoaded;
  double bytesTotal;
  std::shared_ptr<Event> clone() const override;
};

using ProgressEventPtr = std::shared_ptr<ProgressEvent>;

}  // namespace brindle::display
