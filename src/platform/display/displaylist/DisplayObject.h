#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/display/geom/ColorTransform.h"
#include "platform/display/events/EventDispatcher.h"
#include "platform/display/geom/Matrix.h"
#include "platform/display/geom/Rectangle.h"

namespace brindle::display {

class BitmapFilter;
class DisplayObjectContainer;
class FilterCache;
class Stage;

// An axis-aligned box; empty when it holds no point.
struct Bounds {
  double minX = 0, minY = 0, maxX = -1, maxY = -1;
  bool empty() const { return maxX < minX || maxY < minY; }
  void add(double x, double y);
  void add(const Bounds& b);
  // The box around this one mapped through `m`.
  Bounds transformed(const Matrix& m) const;
  double width() const { return empty() ? 0 : maxX - minX; }
  double height() const { return empty() ? 0 : maxY - minY; }
};

// Marks the display as changed: the next frame is drawn. Anything that changes what is on
// screen calls it.
void invalidate();
// Whether anything changed since the last frame was drawn; clears the mark.
bool takeInvalidation();
bool isInvalidated();
// Counts the marks: what is drawn from the display may have changed whenever it moves.
uint64_t invalidations();

// A node of the display list.
class DisplayObject : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  DisplayObject();

  std::shared_ptr<DisplayObjectContainer> parent() const { return parent_.lock(); }
  // The stage this object is on, or null while it is off the display list.
  std::shared_ptr<Stage> stage() const;

  // Dispatches through the display list: capture from the stage down, the target, then
  // bubbling back up when the event bubbles.
  bool dispatchEvent(const EventPtr& event) override;

  double x() const { return matrix_.tx; }
  double y() const { return matrix_.ty; }
  void setX(double v);
  void setY(double v);
  double scaleX() const { return scaleX_; }
  double scaleY() const { return scaleY_; }
  void setScaleX(double v);
  void setScaleY(double v);
  double rotation() const { return rotation_; }
  void setRotation(double degrees);
  double alpha() const { return alpha_; }
  void setAlpha(double v);
  bool visible() const { return visible_; }
  void setVisible(bool v);
  // Width and height of the bounds in the parent's space; setting them scales the object.
  double width() const;
  double height() const;
  void setWidth(double v);
  void setHeight(double v);
  RectanglePtr scrollRect() const;
  void setScrollRect(const RectanglePtr& r);

  // The transform from this object's space to its parent's.
  const Matrix& matrix() const { return matrix_; }
  void setMatrix(const Matrix& m);
  // The transform from this object's space to the stage's.
  Matrix concatenatedMatrix() const;
  // The colour adjustment of what this object and its children draw.
  const ColorTransform& colorTransform() const { return colorTransform_; }
  void setColorTransform(const ColorTransform& c) {
    colorTransform_ = c;
    invalidate();
  }
  // The filters drawn around this object and its children, applied in order. The object keeps
  // copies: a filter changed after it was assigned changes nothing until it is assigned again.
  const std::vector<std::shared_ptr<BitmapFilter>>& filters() const { return filters_; }
  void setFilters(std::vector<std::shared_ptr<BitmapFilter>> filters);
  // Counts the assignments of `filters`.
  uint64_t filtersVersion() const { return filtersVersion_; }
  // How this object and its children are laid over what is below them (a BlendMode name).
  const std::string& blendMode() const { return blendMode_; }
  void setBlendMode(const std::string& mode);
  // The filtered drawing of this object, kept between frames by the renderer.
  FilterCache* filterCache() const { return filterCache_.get(); }
  FilterCache& ensureFilterCache() const;

  RectanglePtr getBounds(const std::shared_ptr<DisplayObject>& targetCoordinateSpace) const;
  PointPtr localToGlobal(const PointPtr& point) const;
  PointPtr globalToLocal(const PointPtr& point) const;
  // Whether the stage point is on this object: on its bounds, or with `shapeFlag` on what it
  // draws.
  bool hitTestPoint(double stageX, double stageY, bool shapeFlag = false) const;
  bool hitTestObject(const std::shared_ptr<DisplayObject>& other) const;
  double mouseX() const;
  double mouseY() const;

  // What this object draws itself, in its own space, below its children.
  virtual void renderSelf(cairo_t* cr) const;
  // The box of what it draws itself, in its own space.
  virtual Bounds selfBounds() const { return {}; }
  // Whether a point of its own space is on what it draws itself.
  virtual bool hitTestSelf(double localX, double localY) const;
  // Appends what decides how this object draws itself (not its children, not its place):
  // a cached filtered drawing is reused while these stay the same. By default the count of
  // display changes, so that an object that cannot tell redraws whenever anything changed.
  virtual void appendDrawState(std::vector<uint64_t>& out) const;
  // The box of this object and everything below it, in its own space.
  virtual Bounds contentBounds() const { return selfBounds(); }
  // This object as a container, or null: cheaper than a cast on walks over the whole tree.
  virtual DisplayObjectContainer* asContainer() { return nullptr; }
  virtual const DisplayObjectContainer* asContainer() const { return nullptr; }

  std::string name;
  Value loaderInfo;

 protected:
  friend class DisplayObjectContainer;
  friend class Lib;
  // Called when this object joins or leaves the stage (through its own or an ancestor's move).
  virtual void setStage(const std::shared_ptr<Stage>& stage);
  std::weak_ptr<DisplayObjectContainer> parent_;
  std::weak_ptr<Stage> stage_;
  int depth_ = 0;  // the number of ancestors

 private:
  void updateMatrix();
  Matrix matrix_;
  double scaleX_ = 1, scaleY_ = 1, rotation_ = 0;
  double alpha_ = 1;
  bool visible_ = true;
  RectanglePtr scrollRect_;
  ColorTransform colorTransform_;
  std::vector<std::shared_ptr<BitmapFilter>> filters_;
  uint64_t filtersVersion_ = 0;
  std::string blendMode_ = "normal";
  mutable std::shared_ptr<FilterCache> filterCache_;
};

using DisplayObjectPtr = std::shared_ptr<DisplayObject>;

// A display object that takes mouse and keyboard input.
class InteractiveObject : public DisplayObject {
  BRINDLE_OBJECT
 public:
  // Keys and typed text that reach this object while it has the focus, after the keyboard
  // events went through the display list. Editable objects (input text fields) take them.
  virtual void keyInput(int /*keyCode*/, bool /*shift*/, bool /*ctrl*/) {}
  virtual void textInput(const std::string& /*text*/) {}

  bool mouseEnabled = true;
  bool doubleClickEnabled = false;
  bool tabEnabled = true;
  Value focusRect;
};

using InteractiveObjectPtr = std::shared_ptr<InteractiveObject>;

}  // namespace brindle::display
