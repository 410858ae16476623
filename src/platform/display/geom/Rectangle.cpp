/*
 * Rectangle geometry and its registration under brindle.geom.Rectangle. The class works on
 * references, so the registered lambdas unwrap pointer arguments first, and required turns a null
 * one into an error naming the parameter. equals is the exception and answers false for null.
 * intersection and united return new rectangles and leave their operands alone, and intersects is
 * defined through intersection so that the two can't disagree.
 */
#include "platform/display/geom/Rectangle.h"

#include <algorithm>

#include "core/ClassBuilder.h"

namespace brindle::display {

namespace {

// Hands back the same reference it was given, so the result lives only as long as the argument.
// rectArg and pointArg return by value, which copies the pointer before the temporary from arg
// goes away.
template <class T>
const std::shared_ptr<T>& required(const std::shared_ptr<T>& p, const char* name) {
  if (!p) throw Error(std::string("Parameter ") + name + " must be non-null");
  return p;
}

RectanglePtr rectArg(Args a, size_t i, const char* name) {
  return required(arg<RectanglePtr>(a, i), name);
}

PointPtr pointArg(Args a, size_t i, const char* name) { return required(arg<PointPtr>(a, i), name); }

}  // namespace

const ClassInfo& Rectangle::staticClassInfo() {
  using R = Rectangle;
  static const ClassInfo info = ClassBuilder<Rectangle>("brindle.geom.Rectangle")
      .constructor<double, double, double, double>()
      .field("x", &R::x)
      .field("y", &R::y)
      .field("width", &R::width)
      .field("height", &R::height)
      .property("left", &R::left, &R::setLeft)
      .property("right", &R::right, &R::setRight)
      .property("top", &R::top, &R::setTop)
      .property("bottom", &R::bottom, &R::setBottom)
      .property("topLeft", &R::topLeft, &R::setTopLeft)
      .property("bottomRight", &R::bottomRight, &R::setBottomRight)
      .property("size", &R::size, &R::setSize)
      .method("clone", &R::clone)
      .method("contains", &R::contains)
      .method("containsPoint", [](R& r, Args a) {
        auto p = pointArg(a, 0, "point");
        return r.contains(p->x, p->y);
      })
      .method("containsRect", [](R& r, Args a) { return r.containsRect(*rectArg(a, 0, "rect")); })
      .method("equals", [](R& r, Args a) {
        auto o = arg<RectanglePtr>(a, 0);
        return o && r.equals(*o);
      })
      .method("inflate", &R::inflate)
      .method("inflatePoint", [](R& r, Args a) {
        auto p = pointArg(a, 0, "point");
        r.inflate(p->x, p->y);
      })
      .method("intersection", [](R& r, Args a) {
        return std::make_shared<R>(r.intersection(*rectArg(a, 0, "toIntersect")));
      })
      .method("intersects", [](R& r, Args a) { return r.intersects(*rectArg(a, 0, "toIntersect")); })
      .method("isEmpty", &R::isEmpty)
      .method("offset", &R::offset)
      .method("offsetPoint", [](R& r, Args a) {
        auto p = pointArg(a, 0, "point");
        r.offset(p->x, p->y);
      })
      .method("setEmpty", &R::setEmpty)
      .method("setTo", &R::setTo)
      .method("union", [](R& r, Args a) {
        return std::make_shared<R>(r.united(*rectArg(a, 0, "toUnion")));
      })
      .method("copyFrom", [](R& r, Args a) { r = *rectArg(a, 0, "sourceRect"); })
      .method("toString", [](R& r, Args) { return r.toString(); })
      .build();
  return info;
}

// Moves the whole rectangle and keeps its size, unlike setLeft and setTop, which keep the opposite
// edge and resize.
void Rectangle::setTopLeft(const PointPtr& p) {
  const Point& q = *required(p, "topLeft");
  x = q.x, y = q.y;
}

void Rectangle::setBottomRight(const PointPtr& p) {
  const Point& q = *required(p, "bottomRight");
  // The top-left corner stays fixed. A point left of it or above it gives a negative size: with x
  // = 10 and q.x = 4 the width is -6, and the rectangle counts as empty.
  width = q.x - x, height = q.y - y;
}

void Rectangle::setSize(const PointPtr& p) {
  const Point& q = *required(p, "size");
  width = q.x, height = q.y;
}

bool Rectangle::containsRect(const Rectangle& r) const {
  if (isEmpty() || r.isEmpty()) return false;
  // Shared edges are allowed, so a non-empty rectangle contains itself, although contains rejects
  // points on the right and bottom edges.
  return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
}

// Touching edges are not an overlap: (0, 0, 10, 10) and (10, 0, 5, 5) give l = 10 and rt = 10,
// hence false.
bool Rectangle::intersects(const Rectangle& r) const { return !intersection(r).isEmpty(); }

Rectangle Rectangle::intersection(const Rectangle& r) const {
  double l = std::max(x, r.x), t = std::max(y, r.y);
  double rt = std::min(right(), r.right()), b = std::min(bottom(), r.bottom());
  if (isEmpty() || r.isEmpty() || rt <= l || b <= t) return Rectangle();
  // For (0, 0, 10, 10) and (5, 5, 10, 10) this is (5, 5, 5, 5).
  return Rectangle(l, t, rt - l, b - t);
}

Rectangle Rectangle::united(const Rectangle& r) const {
  // Empty operands are dropped before taking minimums; otherwise an empty rectangle at (0, 0)
  // would stretch the result to the origin. When both are empty, r comes back with its own
  // position and size.
  if (isEmpty()) return r;
  if (r.isEmpty()) return *this;
  double l = std::min(x, r.x), t = std::min(y, r.y);
  return Rectangle(l, t, std::max(right(), r.right()) - l, std::max(bottom(), r.bottom()) - t);
}

std::string Rectangle::toString() const {
  return "(x=" + formatFloat(x) + ", y=" + formatFloat(y) + ", w=" + formatFloat(width) +
         ", h=" + formatFloat(height) + ")";
}

}  // namespace brindle::display
