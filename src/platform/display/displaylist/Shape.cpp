/*
 * Registers Shape by name with a constructor without arguments and a read-only `graphics`, and
 * gives every new shape a Graphics of its own.
 */
#include "platform/display/displaylist/Shape.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Shape::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Shape>("brindle.display.Shape")
      .base<DisplayObject>()
      .constructor<>()
      .property("graphics", [](Shape& s) { return s.graphics(); })
      .build();
  return info;
}

Shape::Shape() : graphics_(std::make_shared<Graphics>()) {}

}  // namespace brindle::display
