/*
 * Exposes a 3D vector class to scripts and holds the parts of its arithmetic that are not inline.
 * The lambdas in the class table unpack script arguments, turn a null vector into a named error
 * through vec, and box value results for the script. Methods either return a new vector or number,
 * or change the vector in place. Lengths, dot products and angles leave w out.
 */
#include "platform/display/geom/Vector3D.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"

namespace brindle::display {

namespace {

// The vector argument at `i`; the argument list keeps it alive while the call runs.
const Vector3D& vec(Args a, size_t i, const char* name) {
  auto v = arg<Vector3DPtr>(a, i);
  if (!v) throw Error(std::string("Parameter ") + name + " must be non-null");
  return *v;
}

// Scripts hold vectors by shared pointer, so a result returned by value is copied into one of its
// own.
Vector3DPtr boxed(const Vector3D& v) { return std::make_shared<Vector3D>(v); }

}  // namespace

const ClassInfo& Vector3D::staticClassInfo() {
  using V = Vector3D;
  // Built on the first call and kept for the life of the process. The axis lambdas make a new
  // vector at each call, so a script that alters one does not alter a shared constant.
  static const ClassInfo info = ClassBuilder<Vector3D>("brindle.geom.Vector3D")
      .constructor<double, double, double, double>()
      .field("x", &V::x)
      .field("y", &V::y)
      .field("z", &V::z)
      .field("w", &V::w)
      .property("length", &V::length)
      .property("lengthSquared", &V::lengthSquared)
      .method("add", [](V& v, Args a) { return boxed(v.add(vec(a, 0, "a"))); })
      .method("subtract", [](V& v, Args a) { return boxed(v.subtract(vec(a, 0, "a"))); })
      .method("crossProduct", [](V& v, Args a) { return boxed(v.crossProduct(vec(a, 0, "a"))); })
      .method("dotProduct", [](V& v, Args a) { return v.dotProduct(vec(a, 0, "a")); })
      .method("normalize", &V::normalize)
      .method("scaleBy", &V::scaleBy)
      .method("negate", &V::negate)
      .method("incrementBy", [](V& v, Args a) { v.incrementBy(vec(a, 0, "a")); })
      .method("decrementBy", [](V& v, Args a) { v.decrementBy(vec(a, 0, "a")); })
      .method("equals", [](V& v, Args a) {
        // Comparing with null is an answer, false, and not an error, so this does not go through
        // vec.
        auto o = arg<Vector3DPtr>(a, 0);
        return o && v.equals(*o, arg<bool>(a, 1));
      })
      .method("nearEquals", [](V& v, Args a) {
        auto o = arg<Vector3DPtr>(a, 0);
        return o && v.nearEquals(*o, arg<double>(a, 1), arg<bool>(a, 2));
      })
      .method("project", &V::project)
      .method("setTo", &V::setTo)
      .method("copyFrom", [](V& v, Args a) { v = vec(a, 0, "sourceVector3D"); })
      .method("clone", &V::clone)
      .method("toString", [](V& v, Args) { return v.toString(); })
      .staticProperty("X_AXIS", [] { return std::make_shared<V>(1, 0, 0); })
      .staticProperty("Y_AXIS", [] { return std::make_shared<V>(0, 1, 0); })
      .staticProperty("Z_AXIS", [] { return std::make_shared<V>(0, 0, 1); })
      .staticMethod("angleBetween",
                    [](Args a) { return V::angleBetween(vec(a, 0, "a"), vec(a, 1, "b")); })
      .staticMethod("distance",
                    [](Args a) { return V::distance(vec(a, 0, "pt1"), vec(a, 1, "pt2")); })
      .build();
  return info;
}

double Vector3D::length() const { return std::sqrt(lengthSquared()); }

// The order of the operands matters: (1,0,0) with (0,1,0) gives (0,0,1), and the other way round
// gives (0,0,-1).
Vector3D Vector3D::crossProduct(const Vector3D& a) const {
  return Vector3D(y * a.z - z * a.y, z * a.x - x * a.z, x * a.y - y * a.x, 1);
}

double Vector3D::normalize() {
  double len = length();
  // The test keeps a zero vector from becoming NaN. For example, (3,4,0) becomes (0.6,0.8,0) and
  // the call returns 5; w is not scaled.
  if (len != 0) x /= len, y /= len, z /= len;
  return len;
}

bool Vector3D::equals(const Vector3D& a, bool allFour) const {
  // Exact comparison with no tolerance, so a NaN component makes even a vector and itself unequal.
  return x == a.x && y == a.y && z == a.z && (!allFour || w == a.w);
}

bool Vector3D::nearEquals(const Vector3D& a, double tolerance, bool allFour) const {
  // The tolerance is inclusive and applies to each component, not to the distance: with tolerance
  // 1, (0,0,0) and (1,1,1) are near though about 1.73 apart.
  auto near = [tolerance](double p, double q) { return std::abs(p - q) <= tolerance; };
  return near(x, a.x) && near(y, a.y) && near(z, a.z) && (!allFour || near(w, a.w));
}

void Vector3D::project() {
  // w itself is kept, so a second call divides again: (4,6,8) with w 2 becomes (2,3,4), then
  // (1,1.5,2).
  x /= w, y /= w, z /= w;
}

std::string Vector3D::toString() const {
  return "Vector3D(" + formatFloat(x) + ", " + formatFloat(y) + ", " + formatFloat(z) + ")";
}

double Vector3D::angleBetween(const Vector3D& a, const Vector3D& b) {
  // Rounding can push the cosine of (anti)parallel vectors just past 1.
  double cosine = a.dotProduct(b) / (a.length() * b.length());
  return std::acos(std::clamp(cosine, -1.0, 1.0));
}

}  // namespace brindle::display
