#pragma once

#include <vector>

#include "platform/display/DisplayObject.h"
#include "platform/display/Graphics.h"

namespace brindle::display {

class DisplayObjectContainer : public InteractiveObject {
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
  DisplayObjectPtr getChildByName(const std::string& name) const;
  int getChildIndex(const DisplayObjectPtr& child) const;
  void setChildIndex(const DisplayObjectPtr& child, int index);
  void swapChildren(const DisplayObjectPtr& a, const DisplayObjectPtr& b);
  bool contains(const DisplayObjectPtr& child) const;
  int numChildren() const { return static_cast<int>(children_.size()); }
  const std::vector<DisplayObjectPtr>& children() const { return children_; }

  Bounds contentBounds() const override;

  bool mouseChildren = true;

 protected:
  void setStage(const std::shared_ptr<Stage>& stage) override;

 private:
  std::vector<DisplayObjectPtr> children_;
};

using DisplayObjectContainerPtr = std::shared_ptr<DisplayObjectContainer>;

// A container that draws with `graphics` below its children and takes input.
class Sprite : public DisplayObjectContainer {
  BRINDLE_OBJECT
 public:
  Sprite();
  const GraphicsPtr& graphics() const { return graphics_; }
  void renderSelf(cairo_t* cr) const override { graphics_->render(cr); }
  Bounds selfBounds() const override { return graphics_->bounds(); }
  bool hitTestSelf(double x, double y) const override { return graphics_->hitTest(x, y); }

  bool buttonMode = false;
  bool useHandCursor = true;

 private:
  GraphicsPtr graphics_;
};

using SpritePtr = std::shared_ptr<Sprite>;

// A display object that only draws.
class Shape : public DisplayObject {
  BRINDLE_OBJECT
 public:
  Shape();
  const GraphicsPtr& graphics() const { return graphics_; }
  void renderSelf(cairo_t* cr) const override { graphics_->render(cr); }
  Bounds selfBounds() const override { return graphics_->bounds(); }
  bool hitTestSelf(double x, double y) const override { return graphics_->hitTest(x, y); }

 private:
  GraphicsPtr graphics_;
};

using ShapePtr = std::shared_ptr<Shape>;

}  // namespace brindle::display
