/*
 * Presents a scene as a list of top-level objects while a container of its own, the root, does the
 * work. The methods forward to that root; addChild() also tells the root which scene it belongs
 * to.
 */
#include "platform/engine3d/Scene3D.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& Scene3D::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Scene3D>("brindle.engine3d.Scene3D")
      .base<display::EventDispatcher>()
      .constructor<>()
      .method("addChild", &Scene3D::addChild)
      .method("removeChild", &Scene3D::removeChild)
      .method("removeChildAt", &Scene3D::removeChildAt)
      .method("getChildAt", &Scene3D::getChildAt)
      .method("contains", &Scene3D::contains)
      .property("numChildren", &Scene3D::numChildren)
      .build();
  return info;
}

Scene3D::Scene3D() : root_(std::make_shared<ObjectContainer3D>()) {}

ObjectContainer3DPtr Scene3D::addChild(const ObjectContainer3DPtr& child) {
  // The root learns its scene on first use: shared_from_this is not available while this
  // object is being constructed.
  if (!root_->scene()) root_->setScene(std::static_pointer_cast<Scene3D>(shared_from_this()));
  return root_->addChild(child);
}
ObjectContainer3DPtr Scene3D::removeChild(const ObjectContainer3DPtr& child) { return root_->removeChild(child); }
ObjectContainer3DPtr Scene3D::removeChildAt(int index) { return root_->removeChildAt(index); }
ObjectContainer3DPtr Scene3D::getChildAt(int index) const { return root_->getChildAt(index); }
int Scene3D::numChildren() const { return root_->numChildren(); }
bool Scene3D::contains(const ObjectContainer3DPtr& child) const { return root_->contains(child); }

}  // namespace brindle::engine3d
