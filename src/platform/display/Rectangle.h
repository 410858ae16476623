/*
 * Holds a position and a size as doubles and tests points against them.
 */
#pragma once

#include "core/Object.h"

namespace brindle::display {

class Rectangle : public Object {
  BRINDLE_OBJECT
 public:
  Rectangle(double x = 0, double y = 0, double width = 0, double height = 0)
      : x(x), y(y), width(width), height(height) {}
  double x, y, width, height;
  // The right and bottom edges are outside: x 10 with width 5 takes 10 up to, but not including,
  // 15. A zero or negative size contains nothing.
  bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  std::string toString() const override;
};

using RectanglePtr = std::shared_ptr<Rectangle>;

}  // namespace brindle::display
