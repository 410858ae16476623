#pragma once

#include "core/Object.h"

namespace brindle::display {

// A point or direction in 3D, with a fourth component `w` for the perspective divide or an
// angle. Arithmetic works on x, y and z; `w` is carried only where said.
class Vector3D : public Object {
  BRINDLE_OBJECT
 public:
  Vector3D(double x = 0, double y = 0, double z = 0, double w = 0) : x(x), y(y), z(z), w(w) {}
  Vector3D(const Vector3D&) = default;
  Vector3D& operator=(const Vector3D& o) {
    x = o.x, y = o.y, z = o.z, w = o.w;
    return *this;
  }

  double x, y, z, w;

  double length() const;
  double lengthSquared() const { return x * x + y * y + z * z; }
  Vector3D add(const Vector3D& a) const { return Vector3D(x + a.x, y + a.y, z + a.z); }
  Vector3D subtract(const Vector3D& a) const { return Vector3D(x - a.x, y - a.y, z - a.z); }
  // Perpendicular to both, by the right-hand rule; w is 1.
  Vector3D crossProduct(const Vector3D& a) const;
  double dotProduct(const Vector3D& a) const { return x * a.x + y * a.y + z * a.z; }
  // Scales to length 1 (a zero vector stays zero); the length it had.
  double normalize();
  void scaleBy(double s) { x *= s, y *= s, z *= s; }
  void negate() { x = -x, y = -y, z = -z; }
  void incrementBy(const Vector3D& a) { x += a.x, y += a.y, z += a.z; }
  void decrementBy(const Vector3D& a) { x -= a.x, y -= a.y, z -= a.z; }
  bool equals(const Vector3D& a, bool allFour = false) const;
  bool nearEquals(const Vector3D& a, double tolerance, bool allFour = false) const;
  // Divides x, y and z by w.
  void project();
  void setTo(double nx, double ny, double nz) { x = nx, y = ny, z = nz; }
  std::shared_ptr<Vector3D> clone() const { return std::make_shared<Vector3D>(*this); }
  std::string toString() const override;

  // The angle between two vectors in radians, 0 to pi.
  static double angleBetween(const Vector3D& a, const Vector3D& b);
  static double distance(const Vector3D& a, const Vector3D& b) { return a.subtract(b).length(); }
};

using Vector3DPtr = std::shared_ptr<Vector3D>;

}  // namespace brindle::display
