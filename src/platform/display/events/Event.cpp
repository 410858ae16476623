/*
 * Builds the base event, its copy and its text form, and registers them by name together with the
 * names of common event types. Subclasses chain to the constructor here and override clone. The
 * stop flags are not registered as fields: code that works by name sets them through the stop
 * methods, and reads the prevented state through isDefaultPrevented.
 */
#include "platform/display/events/Event.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Event::staticClassInfo() {
  // The event type names are getters that return a new string, as the class has no C++ constants
  // for them. Dispatch compares types as text, so a changed spelling would miss the listeners of
  // the old one; "enterFrame" must also stay equal to the text that EventDispatcher treats as a
  // broadcast type.
  static const ClassInfo info = ClassBuilder<Event>("brindle.events.Event")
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
      .staticProperty("ACTIVATE", [] { return std::string("activate"); })
      .staticProperty("ADDED", [] { return std::string("added"); })
      .staticProperty("ADDED_TO_STAGE", [] { return std::string("addedToStage"); })
      .staticProperty("CANCEL", [] { return std::string("cancel"); })
      .staticProperty("CHANGE", [] { return std::string("change"); })
      .staticProperty("CLOSE", [] { return std::string("close"); })
      .staticProperty("COMPLETE", [] { return std::string("complete"); })
      .staticProperty("CONNECT", [] { return std::string("connect"); })
      .staticProperty("CONTEXT3D_CREATE", [] { return std::string("context3DCreate"); })
      .staticProperty("CONTEXT3D_LOST", [] { return std::string("context3DLost"); })
      .staticProperty("DEACTIVATE", [] { return std::string("deactivate"); })
      .staticProperty("ENTER_FRAME", [] { return std::string("enterFrame"); })
      .staticProperty("ID3", [] { return std::string("id3"); })
      .staticProperty("INIT", [] { return std::string("init"); })
      .staticProperty("MOUSE_LEAVE", [] { return std::string("mouseLeave"); })
      .staticProperty("OPEN", [] { return std::string("open"); })
      .staticProperty("REMOVED", [] { return std::string("removed"); })
      .staticProperty("REMOVED_FROM_STAGE", [] { return std::string("removedFromStage"); })
      .staticProperty("RENDER", [] { return std::string("render"); })
      .staticProperty("RESIZE", [] { return std::string("resize"); })
      .staticProperty("SCROLL", [] { return std::string("scroll"); })
      .staticProperty("SELECT", [] { return std::string("select"); })
      .staticProperty("SOUND_COMPLETE", [] { return std::string("soundComplete"); })
      .staticProperty("TAB_CHILDREN_CHANGE", [] { return std::string("tabChildrenChange"); })
      .staticProperty("TAB_ENABLED_CHANGE", [] { return std::string("tabEnabledChange"); })
      .staticProperty("TAB_INDEX_CHANGE", [] { return std::string("tabIndexChange"); })
      .staticProperty("UNLOAD", [] { return std::string("unload"); })
      .staticProperty("VIDEO_FRAME", [] { return std::string("videoFrame"); })
      .build();
  return info;
}

// The target fields and phase are left at their defaults here; the dispatcher fills them in when
// the event is sent.
Event::Event(std::string type, bool bubbles, bool cancelable)
    : type(std::move(type)), bubbles(bubbles), cancelable(cancelable) {}

std::shared_ptr<Event> Event::clone() const {
  // Only the three constructor arguments are passed on, so the copy has no target and its stop and
  // prevented flags are false: a stopped event can be sent afresh through its clone. A subclass
  // without its own override would be cut down to a plain Event.
  return std::make_shared<Event>(type, bubbles, cancelable);
}

// Type "added" with both flags false gives [Event type="added" bubbles=false cancelable=false].
// The type goes in unescaped, and fields of subclasses do not appear.
std::string Event::toString() const {
  return "[Event type=\"" + type + "\" bubbles=" + (bubbles ? "true" : "false") +
         " cancelable=" + (cancelable ? "true" : "false") + "]";
}

}  // namespace brindle::display
