/*
 * Implements the node of the display tree: its placement, bounds, hit tests, stage membership and
 * event dispatch. Placement is held twice, as matrix_ and as separate scale and rotation fields,
 * and updateMatrix and setMatrix keep the two in step. Geometry queries map contentBounds or a
 * point through concatenatedMatrix, which climbs the parents. Setters that affect drawing end in
 * invalidate, which raises one flag and one counter shared by the whole program. Events travel
 * down from the outermost ancestor to the object and, if they bubble, back up.
 */
#include "platform/display/displaylist/DisplayObject.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/ClassBuilder.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/window/Lib.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/drawing/FilterCache.h"
#include "platform/display/filters/BitmapFilter.h"
#include "platform/display/geom/Transform.h"

namespace brindle::display {

namespace {

// It starts out true, so the first takeInvalidation reports a change even if nothing has called
// invalidate.
std::atomic<bool>& changed() {
  static std::atomic<bool> flag{true};
  return flag;
}

std::atomic<uint64_t>& changes() {
  static std::atomic<uint64_t> count{0};
  return count;
}

// The blend modes a display object takes; those Cairo has no operator for draw as "normal".
bool knownBlendMode(const std::string& mode) {
  // These must match the BlendMode constants exactly, including case; a mode absent here is
  // refused by setBlendMode.
  static const char* const modes[] = {"add",    "alpha",    "darken",  "difference", "erase",
                                      "hardlight", "invert", "layer",  "lighten",    "multiply",
                                      "normal", "overlay",  "screen",  "shader",     "subtract"};
  for (const char* m : modes) {
    if (mode == m) return true;
  }
  return false;
}

}  // namespace

void invalidate() {
  // The counter is raised before the flag is set, so a thread that sees the flag through
  // takeInvalidation also sees the new count, despite the relaxed increment.
  changes().fetch_add(1, std::memory_order_relaxed);
  changed() = true;
}
uint64_t invalidations() { return changes().load(std::memory_order_relaxed); }
// Reading and clearing happen in one atomic step, so an invalidate from another thread cannot fall
// between them and be lost.
bool takeInvalidation() { return changed().exchange(false); }
bool isInvalidated() { return changed(); }

void Bounds::add(double x, double y) {
  // The first point becomes both corners, so whatever an empty box held does not stretch the
  // result.
  if (empty()) {
    minX = maxX = x;
    minY = maxY = y;
    return;
  }
  minX = std::min(minX, x), maxX = std::max(maxX, x);
  minY = std::min(minY, y), maxY = std::max(maxY, y);
}

void Bounds::add(const Bounds& b) {
  // An empty box has no meaningful corners, and adding them would widen this one.
  if (b.empty()) return;
  add(b.minX, b.minY);
  add(b.maxX, b.maxY);
}

Bounds Bounds::transformed(const Matrix& m) const {
  Bounds out;
  if (empty()) return out;
  // All four corners are mapped because a rotation can make any of them the extreme. A box of
  // 0..10 by 0..20 turned 90 degrees becomes -20..0 by 0..10.
  for (double px : {minX, maxX}) {
    for (double py : {minY, maxY}) out.add(m.mapX(px, py), m.mapY(px, py));
  }
  return out;
}

const ClassInfo& DisplayObject::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<DisplayObject>("brindle.display.DisplayObject")
      .base<EventDispatcher>()
      .field("name", &DisplayObject::name)
      .property("x", &DisplayObject::x, &DisplayObject::setX)
      .property("y", &DisplayObject::y, &DisplayObject::setY)
      .property("scaleX", &DisplayObject::scaleX, &DisplayObject::setScaleX)
      .property("scaleY", &DisplayObject::scaleY, &DisplayObject::setScaleY)
      .property("rotation", &DisplayObject::rotation, &DisplayObject::setRotation)
      .property("alpha", &DisplayObject::alpha, &DisplayObject::setAlpha)
      .property("visible", &DisplayObject::visible, &DisplayObject::setVisible)
      .property("width", &DisplayObject::width, &DisplayObject::setWidth)
      .property("height", &DisplayObject::height, &DisplayObject::setHeight)
      .property("scrollRect", &DisplayObject::scrollRect, &DisplayObject::setScrollRect)
      .property("transform", &transformOf, &assignTransform)
      .property("colorTransform",
                [](DisplayObject& d) { return std::make_shared<ColorTransform>(d.colorTransform()); },
                [](DisplayObject& d, const Value& v) {
                  auto c = Conv<ColorTransformPtr>::from(v);
                  // The getter hands out a new object, so a script's edits to it take effect only
                  // when it is assigned back. Null is refused because the value is dereferenced
                  // next.
                  if (!c) throw Error("Parameter colorTransform must be non-null");
                  d.setColorTransform(*c);
                })
      .property("filters", [](DisplayObject& d) { return filtersToValue(d.filters()); },
                [](DisplayObject& d, const Value& v) { d.setFilters(filtersFromValue(v)); })
      .property("blendMode", &DisplayObject::blendMode, &DisplayObject::setBlendMode)
      .property("mouseX", &DisplayObject::mouseX)
      .property("mouseY", &DisplayObject::mouseY)
      .field("loaderInfo", &DisplayObject::loaderInfo)
      .property("parent", [](DisplayObject& d) { return d.parent(); })
      .property("stage", [](DisplayObject& d) { return d.stage(); })
      .method("getBounds", &DisplayObject::getBounds)
      .method("getRect", &DisplayObject::getBounds)
      .method("localToGlobal", &DisplayObject::localToGlobal)
      .method("globalToLocal", &DisplayObject::globalToLocal)
      .method("hitTestPoint", &DisplayObject::hitTestPoint)
      .method("hitTestObject", &DisplayObject::hitTestObject)
      .build();
  return info;
}

const ClassInfo& InteractiveObject::staticClassInfo() {
  // These are bound as bare members, with no setter that would call invalidate.
  static const ClassInfo info = ClassBuilder<InteractiveObject>("brindle.display.InteractiveObject")
      .base<DisplayObject>()
      .field("mouseEnabled", &InteractiveObject::mouseEnabled)
      .field("doubleClickEnabled", &InteractiveObject::doubleClickEnabled)
      .field("tabEnabled", &InteractiveObject::tabEnabled)
      .field("focusRect", &InteractiveObject::focusRect)
      .build();
  return info;
}

DisplayObject::DisplayObject() = default;

std::shared_ptr<Stage> DisplayObject::stage() const { return stage_.lock(); }

// Rebuilds the four linear entries from the scale and rotation fields and leaves tx and ty alone.
// Rotation 90 with scales 2 and 3 gives a = 0, b = 2, c = -3, d = 0, up to rounding.
void DisplayObject::updateMatrix() {
  double r = rotation_ * std::numbers::pi / 180.0;
  double cs = std::cos(r), sn = std::sin(r);
  matrix_.a = cs * scaleX_;
  matrix_.b = sn * scaleX_;
  matrix_.c = -sn * scaleY_;
  matrix_.d = cs * scaleY_;
  invalidate();
}

void DisplayObject::setX(double v) {
  // The position lives only in the matrix, and setting the same value again causes no redraw.
  if (matrix_.tx == v) return;
  matrix_.tx = v;
  invalidate();
}

void DisplayObject::setY(double v) {
  if (matrix_.ty == v) return;
  matrix_.ty = v;
  invalidate();
}

void DisplayObject::setScaleX(double v) {
  scaleX_ = v;
  updateMatrix();
}

void DisplayObject::setScaleY(double v) {
  scaleY_ = v;
  updateMatrix();
}

void DisplayObject::setRotation(double degrees) {
  // fmod keeps the sign and leaves a value between -360 and 360, which one step then brings into
  // -180..180: 270 becomes -90, -270 becomes 90, and 540 becomes 180.
  degrees = std::fmod(degrees, 360.0);
  if (degrees > 180) degrees -= 360;
  if (degrees < -180) degrees += 360;
  rotation_ = degrees;
  updateMatrix();
}

void DisplayObject::setAlpha(double v) {
  alpha_ = std::clamp(v, 0.0, 1.0);
  invalidate();
}

void DisplayObject::setVisible(bool v) {
  visible_ = v;
  invalidate();
}

void DisplayObject::setMatrix(const Matrix& m) {
  matrix_ = m;
  // The fields are derived again so that a later setScaleX or setRotation starts from this matrix.
  // With a = 0, b = 2, c = -3, d = 0 they become scales 2 and 3 and rotation 90.
  scaleX_ = std::hypot(m.a, m.b);
  scaleY_ = std::hypot(m.c, m.d);
  rotation_ = std::atan2(m.b, m.a) * 180.0 / std::numbers::pi;
  invalidate();
}

// The size is that of the box around the transformed content, so content of 10 by 20 turned 90
// degrees has width 20.
double DisplayObject::width() const { return contentBounds().transformed(matrix_).width(); }
double DisplayObject::height() const { return contentBounds().transformed(matrix_).height(); }

void DisplayObject::setWidth(double v) {
  double w = contentBounds().width();
  // The scale is taken against the untransformed content: 50 wide set to 100 gives scaleX 2.
  // Content without width keeps its scale, which avoids dividing by zero.
  if (w > 0) setScaleX(v / w);
}

void DisplayObject::setHeight(double v) {
  double h = contentBounds().height();
  if (h > 0) setScaleY(v / h);
}

RectanglePtr DisplayObject::scrollRect() const {
  return scrollRect_ ? std::make_shared<Rectangle>(*scrollRect_) : nullptr;
}

void DisplayObject::setScrollRect(const RectanglePtr& r) {
  // The rectangle is copied here and in the getter, so later edits to the caller's object do not
  // move the content without an invalidate.
  scrollRect_ = r ? std::make_shared<Rectangle>(*r) : nullptr;
  invalidate();
}

Matrix DisplayObject::concatenatedMatrix() const {
  Matrix m = matrix_;
  // The scroll offset applies before the object's own matrix, so the rectangle's corner lands on
  // the object's origin. With a scroll x of 10 and tx of 100, local x 10 goes to 0 and then to
  // 100.
  if (scrollRect_) m = multiply(Matrix(1, 0, 0, 1, -scrollRect_->x, -scrollRect_->y), m);
  for (auto p = parent(); p; p = p->parent()) {
    Matrix pm = p->matrix_;
    if (p->scrollRect_) pm = multiply(Matrix(1, 0, 0, 1, -p->scrollRect_->x, -p->scrollRect_->y), pm);
    m = multiply(m, pm);
  }
  return m;
}

RectanglePtr DisplayObject::getBounds(const std::shared_ptr<DisplayObject>& target) const {
  Matrix toStage = concatenatedMatrix();
  Matrix m = toStage;
  // Without a target the result stays in global coordinates; with one, the target's inverted
  // matrix brings it into the target's own space.
  if (target) {
    Matrix fromStage = target->concatenatedMatrix();
    fromStage.invert();
    m = multiply(toStage, fromStage);
  }
  Bounds b = contentBounds().transformed(m);
  if (b.empty()) return std::make_shared<Rectangle>();
  return std::make_shared<Rectangle>(b.minX, b.minY, b.width(), b.height());
}

PointPtr DisplayObject::localToGlobal(const PointPtr& point) const {
  return concatenatedMatrix().transformPoint(point);
}

PointPtr DisplayObject::globalToLocal(const PointPtr& point) const {
  Matrix m = concatenatedMatrix();
  m.invert();
  return m.transformPoint(point);
}

bool DisplayObject::hitTestPoint(double stageX, double stageY, bool shapeFlag) const {
  Matrix m = concatenatedMatrix();
  if (!shapeFlag) {
    Bounds b = contentBounds().transformed(m);
    // Edges count as inside, and an empty box is never hit.
    return !b.empty() && stageX >= b.minX && stageX <= b.maxX && stageY >= b.minY && stageY <= b.maxY;
  }
  // For the shape test the point is moved into local space instead, where hitTestSelf can examine
  // it.
  m.invert();
  return hitTestSelf(m.mapX(stageX, stageY), m.mapY(stageX, stageY));
}

bool DisplayObject::hitTestObject(const std::shared_ptr<DisplayObject>& other) const {
  if (!other) return false;
  Bounds a = contentBounds().transformed(concatenatedMatrix());
  Bounds b = other->contentBounds().transformed(other->concatenatedMatrix());
  // Boxes that only touch count as a hit: 0..10 and 10..20 meet at 10.
  return !a.empty() && !b.empty() && a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY &&
         b.minY <= a.maxY;
}

double DisplayObject::mouseX() const { return globalToLocal(Lib::mousePosition())->x; }
double DisplayObject::mouseY() const { return globalToLocal(Lib::mousePosition())->y; }

void DisplayObject::setFilters(std::vector<std::shared_ptr<BitmapFilter>> filters) {
  filters_ = std::move(filters);
  ++filtersVersion_;
  // The cache was made for the old filters; dropping it makes ensureFilterCache create a fresh one
  // when next asked.
  filterCache_.reset();
  invalidate();
}

void DisplayObject::setBlendMode(const std::string& mode) {
  // The check comes first, so a refused mode leaves the current one in place.
  if (!knownBlendMode(mode)) throw Error("Invalid blend mode \"" + mode + "\"");
  blendMode_ = mode;
  invalidate();
}

FilterCache& DisplayObject::ensureFilterCache() const {
  if (!filterCache_) filterCache_ = std::make_shared<FilterCache>();
  return *filterCache_;
}

// By default the state is the program-wide count, so it differs after an invalidate on any object,
// not just this one.
void DisplayObject::appendDrawState(std::vector<uint64_t>& out) const { out.push_back(invalidations()); }

void DisplayObject::renderSelf(cairo_t*) const {}

// The base test is the bounding box of the object's own content, edges included.
bool DisplayObject::hitTestSelf(double localX, double localY) const {
  Bounds b = selfBounds();
  return !b.empty() && localX >= b.minX && localX <= b.maxX && localY >= b.minY && localY <= b.maxY;
}

void DisplayObject::setStage(const std::shared_ptr<Stage>& stage) {
  bool arriving = stage && !stage_.lock();
  bool leaving = !stage && stage_.lock();
  // The leaving event goes out while stage_ is still set, and the arriving one after it is set, so
  // listeners to either can reach stage(). A direct move from one live stage to another sends
  // neither.
  if (leaving) dispatchEvent(std::make_shared<Event>("removedFromStage"));
  stage_ = stage;
  if (arriving) dispatchEvent(std::make_shared<Event>("addedToStage"));
}

bool DisplayObject::dispatchEvent(const EventPtr& event) {
  if (!event) throw Error("Event must not be null");
  auto self = std::static_pointer_cast<DisplayObject>(shared_from_this());
  event->target = Value(std::static_pointer_cast<Object>(self));
  // Clearing these lets an event whose propagation was stopped earlier be dispatched again.
  event->propagationStopped = event->immediateStopped = false;
  // Ancestors matter only to capture listeners, and to bubbling ones when the event bubbles:
  // when no dispatcher has either, a deep object's ancestors go unwalked.
  if (!anyListenerFor(event->type, true) && !(event->bubbles && anyListenerFor(event->type, false))) {
    event->eventPhase = Event::AT_TARGET;
    invokeListeners(*event, false);
    return !event->isDefaultPrevented();
  }
  // The path is fixed here with owning pointers, so a listener that removes or reparents an
  // ancestor neither changes the route nor frees an object still to be visited.
  std::vector<std::shared_ptr<DisplayObject>> chain;  // ancestors, nearest first
  for (auto p = parent(); p; p = p->parent()) chain.push_back(p);
  event->eventPhase = Event::CAPTURING_PHASE;
  // The chain is walked backwards, outermost first, and the stop flag is tested before each
  // ancestor.
  for (auto it = chain.rbegin(); it != chain.rend() && !event->propagationStopped; ++it) {
    (*it)->invokeListeners(*event, true);
  }
  if (!event->propagationStopped) {
    event->eventPhase = Event::AT_TARGET;
    invokeListeners(*event, false);
  }
  if (event->bubbles) {
    event->eventPhase = Event::BUBBLING_PHASE;
    for (auto it = chain.begin(); it != chain.end() && !event->propagationStopped; ++it) {
      (*it)->invokeListeners(*event, false);
    }
  }
  // The result is false when a listener prevented the default action; stopping propagation does
  // not affect it.
  return !event->isDefaultPrevented();
}

}  // namespace brindle::display
