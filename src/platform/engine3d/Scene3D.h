#pragma once

#include "platform/engine3d/ObjectContainer3D.h"

namespace brindle::engine3d {

// The root of what a view shows. Its children are the top-level objects; each knows the scene
// it is in.
class Scene3D : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  Scene3D();
  ObjectContainer3DPtr addChild(const ObjectContainer3DPtr& child);
  ObjectContainer3DPtr removeChild(const ObjectContainer3DPtr& child);
  ObjectContainer3DPtr removeChildAt(int index);
  ObjectContainer3DPtr getChildAt(int index) const;
  int numChildren() const;
  bool contains(const ObjectContainer3DPtr& child) const;
  // The hidden container that holds the top-level objects.
  const ObjectContainer3DPtr& root() const { return root_; }

 private:
  ObjectContainer3DPtr root_;
};

using Scene3DPtr = std::shared_ptr<Scene3D>;

}  // namespace brindle::engine3d
