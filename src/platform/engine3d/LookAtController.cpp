/*
 * Turns one object in a scene to face another object or a fixed point, one step per update call.
 * An update asks lookAtPoint for the goal, expressed in the space of the target's parent, and
 * passes it with the up axis to the target's own lookAt. The class info exposes the same state to
 * callers by name, and its setters keep the two kinds of goal from competing.
 */
#include "platform/engine3d/LookAtController.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& LookAtController::staticClassInfo() {
  using L = LookAtController;
  static const ClassInfo info = ClassBuilder<L>("brindle.engine3d.LookAtController")
      .base<display::EventDispatcher>()
      .constructor<ObjectContainer3DPtr, ObjectContainer3DPtr>()
      .method("update", [](L& l, Args a) { l.update(argOr(a, 0, true)); })
      .field("targetObject", &L::targetObject)
      .field("lookAtObject", &L::lookAtObject)
      .field("autoUpdate", &L::autoUpdate)
      .property("lookAtPosition", [](L& l) { return std::make_shared<Vector3D>(l.lookAtPosition); },
                [](L& l, const Value& v) {
                  auto p = Conv<std::shared_ptr<Vector3D>>::from(v);
                  if (!p) throw Error("lookAtPosition: a Vector3D expected");
                  l.lookAtPosition = *p;
                  // lookAtPoint prefers the object whenever one is set, so without this reset a
                  // newly assigned position would have no effect.
                  l.lookAtObject = nullptr;
                })
      .property("upAxis", [](L& l) { return std::make_shared<Vector3D>(l.upAxis); },
                [](L& l, const Value& v) {
                  auto p = Conv<std::shared_ptr<Vector3D>>::from(v);
                  if (!p) throw Error("upAxis: a Vector3D expected");
                  l.upAxis = *p;
                })
      .build();
  return info;
}

LookAtController::LookAtController(const ObjectContainer3DPtr& target, const ObjectContainer3DPtr& lookAt)
    : targetObject(target), lookAtObject(lookAt) {}

// A fixed position is returned as it is, so it must already be in the parent's space. An object's
// scene position is converted: with a parent shifted by x = 10 and an object at scene x = 15, the
// result has x = 5.
Vector3D LookAtController::lookAtPoint() const {
  if (!lookAtObject) return lookAtPosition;
  Vector3D p = lookAtObject->scenePosition();
  if (targetObject) {
    if (auto parent = targetObject->parent()) p = parent->inverseSceneTransform().transformVector(p);
  }
  return p;
}

// The flag is ignored, so the turn is applied in full at once. Without a target the call does
// nothing.
void LookAtController::update(bool) {
  if (targetObject) targetObject->lookAt(lookAtPoint(), &upAxis);
}

}  // namespace brindle::engine3d
