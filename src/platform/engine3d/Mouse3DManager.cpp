/*
 * Converts a view's 2D mouse events into 3D events on the entity under the pointer. handle picks
 * at the pointer, compares the entity with the one remembered from the previous event, sends out
 * and over when they differ, and then sends the event's own 3D counterpart. dispatch builds each
 * event from a collision and walks it up the parents. The remembered collision is the only state
 * kept between calls.
 */
#include "platform/engine3d/Mouse3DManager.h"

#include "core/ClassBuilder.h"
#include "platform/display/events/Events.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/MouseEvent3D.h"
#include "platform/engine3d/View3D.h"

namespace brindle::engine3d {

const ClassInfo& Mouse3DManager::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Mouse3DManager>("brindle.engine3d.Mouse3DManager")
      .constructor<>()
      .property("collision", [](Mouse3DManager& m) { return m.collision(); })
      .build();
  return info;
}

void Mouse3DManager::dispatch(View3D& view, const std::string& type, const PickingCollisionVO& hit,
                              const display::Event* source) {
  if (!hit.entity) return;
  auto e = std::make_shared<MouseEvent3D>(type);
  e->object = Value(hit.entity);
  e->view = Value(view.shared_from_this());
  // Entities other than meshes leave the material unset.
  if (auto mesh = std::dynamic_pointer_cast<Mesh>(hit.entity)) e->material = Value(mesh->material());
  e->localPosition = hit.localPosition;
  e->localNormal = hit.localNormal;
  e->scenePosition = hit.scenePosition();
  e->sceneNormal = hit.sceneNormal();
  e->uv = hit.uv;
  e->index = hit.index;
  e->subGeometryIndex = hit.subGeometryIndex;
  // With a null source, or one that is not a mouse event, the pointer fields keep their defaults.
  if (auto m = dynamic_cast<const display::MouseEvent*>(source)) {
    e->screenX = m->localX, e->screenY = m->localY;
    e->delta = m->delta;
    e->ctrlKey = m->ctrlKey, e->altKey = m->altKey, e->shiftKey = m->shiftKey, e->buttonDown = m->buttonDown;
  }
  e->target = Value(hit.entity);
  // The target, then each parent, as a 2D event bubbles up the display list.
  ObjectContainer3DPtr node = hit.entity;
  bool atTarget = true;
  while (node && !e->propagationStopped) {
    e->currentTarget = Value(node);
    e->eventPhase = atTarget ? display::Event::AT_TARGET : display::Event::BUBBLING_PHASE;
    node->invokeListeners(*e, false);
    atTarget = false;
    // The parent is read after the listeners have run, so a listener that moves the node changes
    // the rest of the path.
    node = node->parent();
  }
}

void Mouse3DManager::handle(View3D& view, const display::Event& event) {
  // A null second name marks events that mean the pointer has left: nothing is picked for them, so
  // the remembered entity gets its out event.
  static const std::pair<const char*, const char*> kTypes[] = {
      {"mouseDown", MouseEvent3D::MOUSE_DOWN}, {"mouseUp", MouseEvent3D::MOUSE_UP},
      {"click", MouseEvent3D::CLICK},          {"doubleClick", MouseEvent3D::DOUBLE_CLICK},
      {"mouseWheel", MouseEvent3D::MOUSE_WHEEL}, {"mouseMove", MouseEvent3D::MOUSE_MOVE},
      {"mouseOut", nullptr}, {"rollOut", nullptr}};
  const char* type3d = nullptr;
  bool known = false;
  for (const auto& [type2d, t3] : kTypes) {
    if (event.type == type2d) type3d = t3, known = true;
  }
  if (!known || !view.scene()) return;
  auto* mouse = dynamic_cast<const display::MouseEvent*>(&event);
  if (!mouse) return;
  // Only the event's own arrival at the view counts, not its passing through on the way to a
  // 2D child.
  if (event.eventPhase == display::Event::CAPTURING_PHASE) return;
  PickingCollisionVOPtr hit;
  if (type3d) hit = view.mousePicker->getViewCollision(mouse->localX, mouse->localY, view);
  Entity* before = current_ ? current_->entity.get() : nullptr;
  Entity* now = hit ? hit->entity.get() : nullptr;
  // Entities are compared, not collisions, so moving across one object sends no out or over.
  if (before != now) {
    if (current_) dispatch(view, MouseEvent3D::MOUSE_OUT, *current_, &event);
    if (hit) dispatch(view, MouseEvent3D::MOUSE_OVER, *hit, &event);
  }
  // Updated after out and over, whose listeners still see the old collision, but before the main
  // event, whose listeners see the new one.
  current_ = hit;
  if (hit && type3d) dispatch(view, type3d, *hit, &event);
}

}  // namespace brindle::engine3d
