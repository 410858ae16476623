#include "platform/display/media/Stage3D.h"

#include <algorithm>

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Context3D::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Context3D>("brindle.display3D.Context3D")
      .base<EventDispatcher>()
      .method("setBlendFactors", &Context3D::setBlendFactors)
      .method("setCulling", &Context3D::setCulling)
      .method("enable", &Context3D::enable)
      .method("disable", &Context3D::disable)
      .method("isEnabled", &Context3D::isEnabled)
      .method("dispose", &Context3D::dispose)
      .property("sourceFactor", [](Context3D& c) { return c.sourceFactor; })
      .property("destinationFactor", [](Context3D& c) { return c.destinationFactor; })
      .property("culling", [](Context3D& c) { return c.culling; })
      .property("disposed", [](Context3D& c) { return c.disposed; })
      .build();
  return info;
}

void Context3D::setBlendFactors(int source, int destination) {
  sourceFactor = source;
  destinationFactor = destination;
}

void Context3D::setCulling(int face) { culling = face; }

void Context3D::enable(int capability) {
  if (!isEnabled(capability)) capabilities.push_back(capability);
}

void Context3D::disable(int capability) { std::erase(capabilities, capability); }

bool Context3D::isEnabled(int capability) const {
  return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

void Context3D::dispose() {
  disposed = true;
  capabilities.clear();
}

const ClassInfo& Stage3D::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Stage3D>("brindle.display.Stage3D")
      .base<EventDispatcher>()
      .field("context3D", &Stage3D::context3D)
      .field("x", &Stage3D::x)
      .field("y", &Stage3D::y)
      .field("visible", &Stage3D::visible)
      .method("requestContext3D", [](Stage3D& s, Args) { s.requestContext3D(); })
      .build();
  return info;
}

void Stage3D::requestContext3D() {
  context3D = std::make_shared<Context3D>();
  dispatchEvent(std::make_shared<Event>("context3DCreate"));
}

}  // namespace brindle::display
