#pragma once

#include "core/Object.h"
#include "platform/display/geom/Point.h"

namespace brindle::display {

// An axis-aligned rectangle: its top-left corner (x, y) and its size. It is empty when its
// width or height is not positive.
class Rectangle : public Object {
  BRINDLE_OBJECT
 public:
  Rectangle(double x = 0, double y = 0, double width = 0, double height = 0)
      : x(x), y(y), width(width), height(height) {}
  Rectangle(const Rectangle&) = default;
  Rectangle& operator=(const Rectangle& o) {
    x = o.x, y = o.y, width = o.width, height = o.height;
    return *this;
  }
  double x, y, width, height;

  double left() const { return x; }
  double right() const { return x + width; }
  double top() const { return y; }
  double bottom() const { return y + height; }
  // Moving an edge keeps the opposite edge where it is.
  void setLeft(double v) { width -= v - x, x = v; }
  void setRight(double v) { width = v - x; }
  void setTop(double v) { height -= v - y, y = v; }
  void setBottom(double v) { height = v - y; }
  PointPtr topLeft() const { return std::make_shared<Point>(x, y); }
  void setTopLeft(const PointPtr& p);
  PointPtr bottomRight() const { return std::make_shared<Point>(right(), bottom()); }
  void setBottomRight(const PointPtr& p);
  PointPtr size() const { return std::make_shared<Point>(width, height); }
  void setSize(const PointPtr& p);

  bool isEmpty() const { return width <= 0 || height <= 0; }
  // The right and bottom edges are outside.
  bool contains(double px, double py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
  bool containsRect(const Rectangle& r) const;
  bool equals(const Rectangle& r) const {
    return x == r.x && y == r.y && width == r.width && height == r.height;
  }
  bool intersects(const Rectangle& r) const;
  // The overlap, or an empty rectangle at (0, 0) when there is none.
  Rectangle intersection(const Rectangle& r) const;
  // The smallest rectangle holding both; an empty one adds nothing.
  Rectangle united(const Rectangle& r) const;
  void inflate(double dx, double dy) { x -= dx, width += 2 * dx, y -= dy, height += 2 * dy; }
  void offset(double dx, double dy) { x += dx, y += dy; }
  void setEmpty() { x = y = width = height = 0; }
  void setTo(double nx, double ny, double nw, double nh) {
    x = nx, y = ny, width = nw, height = nh;
  }
  std::shared_ptr<Rectangle> clone() const { return std::make_shared<Rectangle>(*this); }
  std::string toString() const override;
};

using RectanglePtr = std::shared_ptr<Rectangle>;

}  // namespace brindle::display
