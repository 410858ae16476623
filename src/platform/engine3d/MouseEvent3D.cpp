/*
 * Registers the 3D mouse event for access by name and makes copies of it. The position and normal
 * vectors are exposed through getters that return fresh copies, while the other data members are
 * registered directly as fields.
 */
#include "platform/engine3d/MouseEvent3D.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

namespace {

// The member pointer is a template argument, so one template yields a separate plain getter for
// each vector. Changing a returned vector does not alter the event.
template <display::Vector3D MouseEvent3D::*F>
Value vec(MouseEvent3D& e) {
  return std::make_shared<display::Vector3D>(e.*F);
}

}  // namespace

const ClassInfo& MouseEvent3D::staticClassInfo() {
  using M = MouseEvent3D;
  // The vector properties are registered without setters. The type names are wrapped in
  // std::string because the constants are plain character pointers.
  static const ClassInfo info = ClassBuilder<M>("brindle.engine3d.MouseEvent3D")
      .base<display::Event>()
      .constructor<std::string>()
      .field("object", &M::object)
      .field("view", &M::view)
      .field("material", &M::material)
      .property("localPosition", vec<&M::localPosition>)
      .property("localNormal", vec<&M::localNormal>)
      .property("scenePosition", vec<&M::scenePosition>)
      .property("sceneNormal", vec<&M::sceneNormal>)
      .field("uv", &M::uv)
      .field("index", &M::index)
      .field("subGeometryIndex", &M::subGeometryIndex)
      .field("screenX", &M::screenX)
      .field("screenY", &M::screenY)
      .field("delta", &M::delta)
      .field("ctrlKey", &M::ctrlKey)
      .field("altKey", &M::altKey)
      .field("shiftKey", &M::shiftKey)
      .field("buttonDown", &M::buttonDown)
      .staticProperty("MOUSE_OVER", [] { return std::string(MOUSE_OVER); })
      .staticProperty("MOUSE_OUT", [] { return std::string(MOUSE_OUT); })
      .staticProperty("MOUSE_UP", [] { return std::string(MOUSE_UP); })
      .staticProperty("MOUSE_DOWN", [] { return std::string(MOUSE_DOWN); })
      .staticProperty("MOUSE_MOVE", [] { return std::string(MOUSE_MOVE); })
      .staticProperty("CLICK", [] { return std::string(CLICK); })
      .staticProperty("DOUBLE_CLICK", [] { return std::string(DOUBLE_CLICK); })
      .staticProperty("MOUSE_WHEEL", [] { return std::string(MOUSE_WHEEL); })
      .build();
  return info;
}

// Copies the 3D data member by member, so a field added to the class must be added here too. The
// vectors are copied by value, but uv is a shared pointer and both events then refer to the same
// point. Target, current target and phase are not carried over here.
std::shared_ptr<display::Event> MouseEvent3D::clone() const {
  auto e = std::make_shared<MouseEvent3D>(type);
  e->object = object, e->view = view, e->material = material;
  e->localPosition = localPosition, e->localNormal = localNormal;
  e->scenePosition = scenePosition, e->sceneNormal = sceneNormal;
  e->uv = uv, e->index = index, e->subGeometryIndex = subGeometryIndex;
  e->screenX = screenX, e->screenY = screenY, e->delta = delta;
  e->ctrlKey = ctrlKey, e->altKey = altKey, e->shiftKey = shiftKey, e->buttonDown = buttonDown;
  return e;
}

}  // namespace brindle::engine3d
