/*
 * Registers Stage3D's fields and method with its class info, and replaces its GPU context on
 * request, answering through an event rather than a return value.
 */
#include "platform/display/media/Stage3D.h"

#include "core/ClassBuilder.h"
#include "platform/display/display3D/TypedMethod.h"
#include "platform/display/events/ErrorEvent.h"
#include "platform/display/events/Event.h"

namespace brindle::display {

const ClassInfo& Stage3D::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Stage3D>("brindle.display.Stage3D")
      .base<EventDispatcher>()
      .field("context3D", &Stage3D::context3D)
      .field("x", &Stage3D::x)
      .field("y", &Stage3D::y)
      .field("visible", &Stage3D::visible)
      .method("requestContext3D", display3D::typedMethod<Stage3D>([](Stage3D& s, const Value& mode, const Value& profile) {
        s.requestContext3D(mode.isNull() ? "auto" : mode.str(), profile.isNull() ? "baseline" : profile.str());
      }))
      .build();
  return info;
}

void Stage3D::requestContext3D(const std::string&, const std::string&) {
  // The old context is disposed and the field cleared before a new one is made, so when creation
  // fails, listeners of the error event find `context3D` null.
  if (context3D) context3D->dispose();
  context3D = nullptr;
  std::string whyNot;
  context3D = Context3D::create(&whyNot);
  if (!context3D) {
    dispatchEvent(std::make_shared<ErrorEvent>(ErrorEvent::ERROR, false, false,
                                               "No GPU context can be made: " + whyNot, 3702));
    return;
  }
  // Sent after `context3D` is set, so a listener can use the new context at once.
  dispatchEvent(std::make_shared<Event>("context3DCreate"));
}

}  // namespace brindle::display
