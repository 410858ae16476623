/*
 * Turns a 2D touch event on a view into the matching 3D event on whatever lies under the finger.
 * handle() maps the type, picks at the touch's local position and passes the hit to the mouse
 * manager's dispatch.
 */
#include "platform/engine3d/Touch3DManager.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/Mouse3DManager.h"
#include "platform/engine3d/View3D.h"

namespace brindle::engine3d {

const ClassInfo& Touch3DManager::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Touch3DManager>("brindle.engine3d.Touch3DManager")
      .constructor<>()
      .staticProperty("TOUCH_BEGIN", [] { return std::string(TOUCH_BEGIN); })
      .staticProperty("TOUCH_MOVE", [] { return std::string(TOUCH_MOVE); })
      .staticProperty("TOUCH_END", [] { return std::string(TOUCH_END); })
      .staticProperty("TOUCH_TAP", [] { return std::string(TOUCH_TAP); })
      .build();
  return info;
}

void Touch3DManager::handle(View3D& view, const display::Event& event) {
  const char* type = event.type == "touchBegin" ? TOUCH_BEGIN
                     : event.type == "touchMove" ? TOUCH_MOVE
                     : event.type == "touchEnd"  ? TOUCH_END
                     : event.type == "touchTap"  ? TOUCH_TAP
                                                 : nullptr;
  // Other event types, a view without a scene and the capturing phase are all ignored.
  if (!type || !view.scene() || event.eventPhase == display::Event::CAPTURING_PHASE) return;
  // Touch events carry their place as the mouse's do, by name.
  auto self = std::const_pointer_cast<display::Event>(
      std::static_pointer_cast<const display::Event>(event.shared_from_this()));
  // Looked up by name through a Value, which is why the event must be owned by a shared_ptr:
  // shared_from_this() throws otherwise.
  double x = getMember(Value(self), "localX").toFloat();
  double y = getMember(Value(self), "localY").toFloat();
  auto hit = view.mousePicker->getViewCollision(x, y, view);
  // A touch that hits nothing sends no 3D event.
  if (hit) Mouse3DManager::dispatch(view, type, *hit, &event);
}

}  // namespace brindle::engine3d
