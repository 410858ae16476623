/*
 * A mutable pair of doubles used both as a position and as a vector from the origin. Arguments and
 * new results travel as shared pointers, so two holders of one pointer see each other's changes;
 * clone gives an independent copy.
 */
#pragma once

#include "core/Object.h"

namespace brindle::display {

class Point : public Object {
  BRINDLE_OBJECT
 public:
  Point(double x = 0, double y = 0) : x(x), y(y) {}
  double x, y;
  double length() const;
  std::shared_ptr<Point> add(const std::shared_ptr<Point>& v) const;
  std::shared_ptr<Point> subtract(const std::shared_ptr<Point>& v) const;
  std::shared_ptr<Point> clone() const { return std::make_shared<Point>(x, y); }
  // Exact comparison without tolerance. Null equals nothing, and a NaN coordinate makes a point
  // unequal even to itself.
  bool equals(const std::shared_ptr<Point>& p) const { return p && p->x == x && p->y == y; }
  void normalize(double thickness);
  void offset(double dx, double dy) { x += dx, y += dy; }
  void setTo(double nx, double ny) { x = nx, y = ny; }
  std::string toString() const override;
  static double distance(const std::shared_ptr<Point>& a, const std::shared_ptr<Point>& b);
  static std::shared_ptr<Point> interpolate(const std::shared_ptr<Point>& a,
                                            const std::shared_ptr<Point>& b, double f);
  static std::shared_ptr<Point> polar(double length, double angle);
};

using PointPtr = std::shared_ptr<Point>;

}  // namespace brindle::display
