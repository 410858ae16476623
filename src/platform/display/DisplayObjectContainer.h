#pragma once

#include <vector>

#include "platform/display/DisplayObject.h"

namespace brindle::display {

class DisplayObjectContainer : public DisplayObject {
  BRINDLE_OBJECT
 public:
  // Adds (or moves to the top) a child; "added" goes to the child, "addedToStage" to it and its
  // descendants when the container is on the stage.
  virtual DisplayObjectPtr addChild(const DisplayObjectPtr& child);
  DisplayObjectPtr addChildAt(const DisplayObjectPtr& child, int index);
  // Null when `child` is not a child of this container.
  DisplayObjectPtr removeChild(const DisplayObjectPtr& child);
  DisplayObjectPtr removeChildAt(int index);
  void removeChildren(int beginIndex = 0, int endIndex = 0x7FFFFFFF);
  DisplayObjectPtr getChildAt(int index) const;
  int getChildIndex(const DisplayObjectPtr& child) const;
  bool contains(const DisplayObjectPtr& child) const;
  int numChildren() const { return static_cast<int>(children_.size()); }
  const std::vector<DisplayObjectPtr>& children() const { return children_; }

  bool mouseChildren = true;

 protected:
  void setStage(const std::shared_ptr<Stage>& stage) override;

 private:
  std::vector<DisplayObjectPtr> children_;
};

using DisplayObjectContainerPtr = std::shared_ptr<DisplayObjectContainer>;

// A container that takes input and can draw.
class Sprite : public DisplayObjectContainer {
  BRINDLE_OBJECT
 public:
  bool buttonMode = false;
  bool mouseEnabled = true;
};

using SpritePtr = std::shared_ptr<Sprite>;

}  // namespace brindle::display
