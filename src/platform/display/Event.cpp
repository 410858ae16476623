/*
 * Describes the base event to scripts and gives it a copy and a text form. A copy is rebuilt from
 * the constructor arguments alone, so the target, the phase and the propagation state of a
 * dispatch are not handed on.
 */
#include "platform/display/Event.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Event::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Event>("openfl.events.Event")
      .constructor<std::string, bool, bool>()
      .field("type", &Event::type)
      .field("bubbles", &Event::bubbles)
      .field("cancelable", &Event::cancelable)
      .field("target", &Event::target)
      .field("currentTarget", &Event::currentTarget)
      .field("eventPhase", &Event::eventPhase)
      .method("stopPropagation", &Event::stopPropagation)
      .method("stopImmediatePropagation", &Event::stopImmediatePropagation)
      .method("preventDefault", &Event::preventDefault)
      .method("isDefaultPrevented", &Event::isDefaultPrevented)
      .method("clone", &Event::clone)
      .method("toString", [](Event& e, Args) { return e.toString(); })
      .build();
  return info;
}

Event::Event(std::string type, bool bubbles, bool cancelable)
    : type(std::move(type)), bubbles(bubbles), cancelable(cancelable) {}

// The result is a plain Event, so a subclass has to override this to keep its class and extra
// fields.
std::shared_ptr<Event> Event::clone() const {
  return std::make_shared<Event>(type, bubbles, cancelable);
}

// Type "tick", not bubbling but cancelable, gives [Event type="tick" bubbles=false
// cancelable=true].
std::string Event::toString() const {
  return "[Event type=\"" + type + "\" bubbles=" + (bubbles ? "true" : "false") +
         " cancelable=" + (cancelable ? "true" : "false") + "]";
}

}  // namespace brindle::display
