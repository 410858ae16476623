/*
 * Registers the text event, with one string field and two type names, and supplies its constructor
 * and copy.
 */
#include "platform/display/events/TextEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& TextEvent::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<TextEvent>("brindle.events.TextEvent")
      .base<Event>()
      .constructor<std::string, bool, bool, std::string>()
      .field("text", &TextEvent::text)
      .staticField("LINK", &TextEvent::LINK)
      .staticField("TEXT_INPUT", &TextEvent::TEXT_INPUT)
      .build();
  return info;
}

// Both type names share the `text` field, so a listener has to look at the event type to know what
// the text means.
TextEvent::TextEvent(std::string type, bool bubbles, bool cancelable, std::string text)
    : Event(std::move(type), bubbles, cancelable),
      text(std::move(text)) {}

std::shared_ptr<Event> TextEvent::clone() const { return std::make_shared<TextEvent>(*this); }

}  // namespace brindle::display
