/*
 * Gives scripts a handle on a display object's matrix and colour transform, holding no transform
 * state of its own. Each getter asks object_ afresh and wraps the answer in a new object, so
 * editing a returned matrix has no effect until it is assigned back through the setter.
 * transformOf and assignTransform do the same work for a property on the display object itself.
 */
#include "platform/display/geom/Transform.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"

namespace brindle::display {

const ClassInfo& Transform::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Transform>("brindle.geom.Transform")
      .constructor<DisplayObjectPtr>()
      .property("matrix", &Transform::matrix, &Transform::setMatrix)
      .property("colorTransform", &Transform::colorTransform, &Transform::setColorTransform)
      .property("concatenatedColorTransform", &Transform::concatenatedColorTransform)
      .property("concatenatedMatrix", &Transform::concatenatedMatrix)
      .property("pixelBounds", &Transform::pixelBounds)
      .build();
  return info;
}

// The other methods use object_ without checking it, so null is refused here. The shared pointer
// keeps the display object alive as long as the view.
Transform::Transform(DisplayObjectPtr displayObject) : object_(std::move(displayObject)) {
  if (!object_) throw Error("Parameter displayObject must be non-null");
}

MatrixPtr Transform::matrix() const { return std::make_shared<Matrix>(object_->matrix()); }

void Transform::setMatrix(const MatrixPtr& m) {
  if (!m) throw Error("Parameter matrix must be non-null");
  object_->setMatrix(*m);
}

ColorTransformPtr Transform::colorTransform() const {
  return std::make_shared<ColorTransform>(object_->colorTransform());
}

void Transform::setColorTransform(const ColorTransformPtr& c) {
  if (!c) throw Error("Parameter colorTransform must be non-null");
  object_->setColorTransform(*c);
}

ColorTransformPtr Transform::concatenatedColorTransform() const {
  auto result = colorTransform();
  // Works outwards from the parent to the root. outer is a copy, so concatenating the result so
  // far into it leaves the ancestor's own colour transform untouched.
  for (auto p = object_->parent(); p; p = p->parent()) {
    ColorTransform outer = p->colorTransform();
    outer.concat(*result);
    *result = outer;
  }
  return result;
}

MatrixPtr Transform::concatenatedMatrix() const {
  return std::make_shared<Matrix>(object_->concatenatedMatrix());
}

RectanglePtr Transform::pixelBounds() const {
  Bounds b = object_->contentBounds().transformed(object_->concatenatedMatrix());
  if (b.empty()) return std::make_shared<Rectangle>();
  // Edges are rounded outwards and the size is taken from the rounded edges: minX 1.2 and maxX 3.5
  // give left 1 and width 4 - 1 = 3.
  double left = std::floor(b.minX), top = std::floor(b.minY);
  return std::make_shared<Rectangle>(left, top, std::ceil(b.maxX) - left, std::ceil(b.maxY) - top);
}

TransformPtr transformOf(DisplayObject& object) {
  // shared_from_this needs an object already owned by a shared pointer, so this can't be called
  // from a display object's constructor.
  return std::make_shared<Transform>(std::static_pointer_cast<DisplayObject>(object.shared_from_this()));
}

void assignTransform(DisplayObject& object, const Value& value) {
  auto t = Conv<TransformPtr>::from(value);
  if (!t) throw Error("Parameter transform must be non-null");
  // Read both first: `t` may be a view of this same object.
  Matrix m = t->displayObject()->matrix();
  ColorTransform c = t->displayObject()->colorTransform();
  object.setMatrix(m);
  object.setColorTransform(c);
}

}  // namespace brindle::display
