/*
 * Declares the event that carries the drawing status, colour space and codec text of a stage video
 * as plain strings.
 */
#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// A change of how a stage video is drawn. Only the framework makes these.
class StageVideoEvent : public Event {
  BRINDLE_OBJECT
 public:
  // `static inline` lets the header define the strings without a separate definition in a .cpp;
  // staticClassInfo() registers them by address.
  static inline const std::string RENDER_STATE = "renderState";
  static inline const std::string RENDER_STATUS_ACCELERATED = "accelerated";
  static inline const std::string RENDER_STATUS_SOFTWARE = "software";
  static inline const std::string RENDER_STATUS_UNAVAILABLE = "unavailable";

  StageVideoEvent(std::string type, bool bubbles = false, bool cancelable = false,
                  std::string status = "", std::string colorSpace = "");

  std::string status;
  std::string colorSpace;
  std::string codecInfo = "";
  std::shared_ptr<Event> clone() const override;
};

using StageVideoEventPtr = std::shared_ptr<StageVideoEvent>;

}  // namespace brindle::display
