/*
 * Registers the rectangle's four numbers, its point test and its text form for scripts.
 */
#include "platform/display/Rectangle.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Rectangle::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Rectangle>("openfl.geom.Rectangle")
      .constructor<double, double, double, double>()
      .field("x", &Rectangle::x)
      .field("y", &Rectangle::y)
      .field("width", &Rectangle::width)
      .field("height", &Rectangle::height)
      .method("contains", &Rectangle::contains)
      .method("toString", [](Rectangle& r, Args) { return r.toString(); })
      .build();
  return info;
}

// Size is labelled w and h, unlike the field names that scripts use; formatFloat decides how the
// digits of each number look.
std::string Rectangle::toString() const {
  return "(x=" + formatFloat(x) + ", y=" + formatFloat(y) + ", w=" + formatFloat(width) +
         ", h=" + formatFloat(height) + ")";
}

}  // namespace brindle::display
