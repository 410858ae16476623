#pragma once

#include <vector>

#include "platform/display/displaylist/DisplayObject.h"

namespace brindle::display {

class DisplayObjectContainer : public InteractiveObject {
  BRINDLE_OBJECT
 public:
  // The deepest an object may sit below the root of its tree (the stage, on the display
  // list). Adding a child past it is an error, so every walk over the tree (drawing, hit
  // testing, bounds, stage changes) stays within a known depth.
  static constexpr int MAX_DEPTH = 10000;

  ~DisplayObjectContainer() override;

  // Adds (or moves to the top) a child; "added" goes to the child, "addedToStage" to it and its
  // descendants when the container is on the stage. Costs O(1) for a child without children
  // and O(size of the child's tree) at most, whatever the depth.
  virtual DisplayObjectPtr addChild(const DisplayObjectPtr& child);
  DisplayObjectPtr addChildAt(const DisplayObjectPtr& child, int index);
  // Null when `child` is not a child of this container.
  DisplayObjectPtr removeChild(const DisplayObjectPtr& child);
  DisplayObjectPtr removeChildAt(int index);
  void removeChildren(int beginIndex = 0, int endIndex = 0x7FFFFFFF);
  DisplayObjectPtr getChildAt(int index) const;
  DisplayObjectPtr getChildByName(const std::string& name) const;
  int getChildIndex(const DisplayObjectPtr& child) const;
  void setChildIndex(const DisplayObjectPtr& child, int index);
  void swapChildren(const DisplayObjectPtr& a, const DisplayObjectPtr& b);
  bool contains(const DisplayObjectPtr& child) const;
  int numChildren() const { return static_cast<int>(children_.size()); }
  const std::vector<DisplayObjectPtr>& children() const { return children_; }

  Bounds contentBounds() const override;
  DisplayObjectContainer* asContainer() override { return this; }
  const DisplayObjectContainer* asContainer() const override { return this; }

  bool mouseChildren = true;

 private:
  // Gives `root` and everything below it `stage`, one object at a time, parents first.
  static void propagateStage(const DisplayObjectPtr& root, const std::shared_ptr<Stage>& stage);
  // Renumbers the depths below `root` from its own.
  static void renumber(const DisplayObjectPtr& root);
  std::vector<DisplayObjectPtr> children_;
};

using DisplayObjectContainerPtr = std::shared_ptr<DisplayObjectContainer>;

}  // namespace brindle::display
