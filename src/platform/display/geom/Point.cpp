/*
 * Point arithmetic and the table that registers it under the name brindle.geom.Point. Operations
 * taking another point go through orZero, so a null argument acts as the origin instead of raising
 * an error. add, subtract, interpolate and polar build a new point, while normalize changes the
 * point in place.
 */
#include "platform/display/geom/Point.h"

#include <cmath>

#include "core/ClassBuilder.h"

namespace brindle::display {

namespace {
// The result refers either to the caller's object or to one shared zero point, so it must not
// outlive the pointer passed in.
const Point& orZero(const PointPtr& p) {
  static const Point zero;
  return p ? *p : zero;
}
}  // namespace

const ClassInfo& Point::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Point>("brindle.geom.Point")
      .constructor<double, double>()
      .field("x", &Point::x)
      .field("y", &Point::y)
      .property("length", &Point::length)
      .method("add", &Point::add)
      .method("subtract", &Point::subtract)
      .method("clone", &Point::clone)
      .method("equals", &Point::equals)
      .method("normalize", &Point::normalize)
      .method("offset", &Point::offset)
      .method("setTo", &Point::setTo)
      .method("copyFrom", [](Point& p, Args a) {
        const Point& o = orZero(arg<PointPtr>(a, 0));
        p.setTo(o.x, o.y);
      })
      .method("toString", [](Point& p, Args) { return p.toString(); })
      .staticMethod("distance", &Point::distance)
      .staticMethod("interpolate", &Point::interpolate)
      .staticMethod("polar", &Point::polar)
      .build();
  return info;
}

double Point::length() const { return std::hypot(x, y); }
PointPtr Point::add(const PointPtr& v) const { return std::make_shared<Point>(x + orZero(v).x, y + orZero(v).y); }
PointPtr Point::subtract(const PointPtr& v) const {
  return std::make_shared<Point>(x - orZero(v).x, y - orZero(v).y);
}

void Point::normalize(double thickness) {
  double len = length();
  // A zero-length point has no direction, and dividing by len would give NaN, so it stays as it
  // is.
  if (len == 0) return;
  // Scales to the requested length: (3, 4) with thickness 10 has len 5 and becomes (6, 8).
  x = x / len * thickness;
  y = y / len * thickness;
}

std::string Point::toString() const { return "(x=" + formatFloat(x) + ", y=" + formatFloat(y) + ")"; }

double Point::distance(const PointPtr& a, const PointPtr& b) {
  return std::hypot(orZero(a).x - orZero(b).x, orZero(a).y - orZero(b).y);
}

// f weighs a, not b: 1 gives a and 0 gives b. With a = (10, 0), b = (0, 0) and f = 0.25 the result
// is (2.5, 0). f is not clamped, so values outside 0 to 1 extrapolate.
PointPtr Point::interpolate(const PointPtr& a, const PointPtr& b, double f) {
  const Point &p = orZero(a), &q = orZero(b);
  return std::make_shared<Point>(q.x + f * (p.x - q.x), q.y + f * (p.y - q.y));
}

// The angle is in radians, measured from the positive x axis towards positive y.
PointPtr Point::polar(double length, double angle) {
  return std::make_shared<Point>(length * std::cos(angle), length * std::sin(angle));
}

}  // namespace brindle::display
