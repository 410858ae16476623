#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/Object.h"
#include "platform/display/geom/Vector3D.h"

namespace brindle::display {

// A 4x4 transform of 3D space. `raw` is column-major: raw[column * 4 + row], the translation in
// raw[12], raw[13] and raw[14]. Vectors are columns: transformVector computes M * (x, y, z, 1).
class Matrix3D : public Object {
  BRINDLE_OBJECT
 public:
  // How decompose and recompose give the rotation: as (axis, angle in w), as Euler angles in
  // radians applied X first, then Y, then Z, or as a unit quaternion (x, y, z, w).
  enum class Orientation { AxisAngle = 0, EulerAngles = 1, Quaternion = 2 };

  Matrix3D();
  explicit Matrix3D(const std::array<double, 16>& raw) : raw(raw) {}
  Matrix3D(const Matrix3D&) = default;
  Matrix3D& operator=(const Matrix3D& o) {
    raw = o.raw;
    return *this;
  }

  std::array<double, 16> raw;

  double at(int row, int column) const { return raw[column * 4 + row]; }
  std::vector<double> rawData() const { return {raw.begin(), raw.end()}; }
  // Raises an error unless there are exactly 16 values.
  void setRawData(const std::vector<double>& values);

  void identity();
  // This transform followed by `lhs`: this = lhs * this.
  void append(const Matrix3D& lhs);
  // `rhs` followed by this transform: this = this * rhs.
  void prepend(const Matrix3D& rhs);
  void appendTranslation(double x, double y, double z);
  void prependTranslation(double x, double y, double z);
  // A rotation by `degrees` about `axis` (normalized here) through `pivot`, or through the
  // origin. Positive angles turn x towards y.
  void appendRotation(double degrees, const Vector3D& axis, const Vector3D* pivot = nullptr);
  void prependRotation(double degrees, const Vector3D& axis, const Vector3D* pivot = nullptr);
  void appendScale(double x, double y, double z);
  void prependScale(double x, double y, double z);

  // False, leaving the matrix as it is, when it has no inverse.
  bool invert();
  void transpose();
  double determinant() const;
  Vector3D position() const { return Vector3D(raw[12], raw[13], raw[14]); }
  void setPosition(const Vector3D& p) { raw[12] = p.x, raw[13] = p.y, raw[14] = p.z; }

  Vector3D transformVector(const Vector3D& v) const;
  // Without the translation.
  Vector3D deltaTransformVector(const Vector3D& v) const;
  // `in` holds x, y, z triples; `out` gets the transformed triples.
  std::vector<double> transformVectors(const std::vector<double>& in) const;

  // Translation, rotation and scale, so that recompose gives the matrix back for transforms
  // without shear or perspective.
  std::vector<Vector3D> decompose(Orientation style = Orientation::EulerAngles) const;
  // False when there are fewer than three components or a scale is 0.
  bool recompose(const std::vector<Vector3D>& components,
                 Orientation style = Orientation::EulerAngles);

  // `percent` of the way from `a` to `b`: translation and scale linearly, the rotation along
  // the shorter arc.
  static Matrix3D interpolate(const Matrix3D& a, const Matrix3D& b, double percent);
  static Matrix3D multiply(const Matrix3D& a, const Matrix3D& b);
  static Matrix3D rotation(double degrees, const Vector3D& axis, const Vector3D* pivot);
  // The style named by a string ("axisAngle", "eulerAngles", "quaternion") or a number (0, 1,
  // 2); null is Euler angles.
  static Orientation orientationOf(const Value& style);

  std::shared_ptr<Matrix3D> clone() const { return std::make_shared<Matrix3D>(*this); }
  std::string toString() const override;
};

using Matrix3DPtr = std::shared_ptr<Matrix3D>;

}  // namespace brindle::display
