#pragma once

#include <string>

#include "platform/display/events/Event.h"

namespace brindle::display {

// Text typed into an input field, or the link text of a clicked "event:" link.
class TextEvent : public Event {
  BRINDLE_OBJECT
 public:
  static inline const std::string LINK = "link";
  static inline const std::string TEXT_INPUT = "textInput";

  TextEvent(std::string type, bool bubbles = false, bool cancelable = false, std::string text = "");

  std::string text;
  std::shared_ptr<Event> clone() const override;
};

using TextEventPtr = std::shared_ptr<TextEvent>;

}  // namespace brindle::display
