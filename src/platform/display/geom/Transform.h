#pragma once

#include "core/Object.h"
#include "platform/display/geom/ColorTransform.h"
#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/geom/Matrix.h"
#include "platform/display/geom/Rectangle.h"

namespace brindle::display {

// A view of one display object's transforms. Reading gives copies; writing a matrix or colour
// transform writes it to the object.
class Transform : public Object {
  BRINDLE_OBJECT
 public:
  explicit Transform(DisplayObjectPtr displayObject);

  MatrixPtr matrix() const;
  void setMatrix(const MatrixPtr& m);
  ColorTransformPtr colorTransform() const;
  void setColorTransform(const ColorTransformPtr& c);
  // The object's colour transform combined with those of all its ancestors.
  ColorTransformPtr concatenatedColorTransform() const;
  MatrixPtr concatenatedMatrix() const;
  // The object's bounds on the stage, widened to whole pixels.
  RectanglePtr pixelBounds() const;
  const DisplayObjectPtr& displayObject() const { return object_; }

 private:
  DisplayObjectPtr object_;
};

using TransformPtr = std::shared_ptr<Transform>;

// The `transform` property of display objects: a fresh view on reading; writing copies the
// matrix and colour transform of the given one.
TransformPtr transformOf(DisplayObject& object);
void assignTransform(DisplayObject& object, const Value& transform);

}  // namespace brindle::display
