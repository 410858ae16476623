/*
 * Builds, combines, inverts and takes apart 4x4 transforms, and binds them to scripts. raw holds
 * the 16 numbers column by column, entry (row, column) at column * 4 + row, so the translation
 * sits in raw[12] to raw[14]. Points are columns on the right of the matrix, and the append and
 * prepend families differ only in the side on which multiply gets the new matrix. decompose and
 * recompose convert to and from position, rotation and scale, and interpolate blends two matrices
 * through them. The script bindings check nulls and index ranges before the core methods run.
 */
#include "platform/display/geom/Matrix3D.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Array.h"
#include "core/ClassBuilder.h"

namespace brindle::display {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180;

// The argument at `i`; the argument list keeps it alive while the call runs.
template <class T>
const T& required(Args a, size_t i, const char* name) {
  auto p = arg<std::shared_ptr<T>>(a, i);
  if (!p) throw Error(std::string("Parameter ") + name + " must be non-null");
  return *p;
}

const Vector3D& vec(Args a, size_t i, const char* name) { return required<Vector3D>(a, i, name); }
const Matrix3D& mat(Args a, size_t i, const char* name) { return required<Matrix3D>(a, i, name); }

// Scripts get a copy, so changing a vector read from position does not move the matrix; it has to
// be assigned back.
Vector3DPtr boxed(const Vector3D& v) { return std::make_shared<Vector3D>(v); }

ArrayPtr arrayArg(Args a, size_t i, const char* name) {
  auto array = arg<ArrayPtr>(a, i);
  if (!array) throw Error(std::string("Parameter ") + name + " must be non-null");
  return array;
}

// A row or column number from a script.
int lineIndex(Args a, size_t i, const char* what) {
  // The range is checked on the 64-bit number, because narrowing first would turn 4294967296 into
  // a valid 0.
  int64_t n = arg<int64_t>(a, i);
  if (n < 0 || n > 3) throw Error(std::string(what) + " index out of range: " + std::to_string(n));
  return static_cast<int>(n);
}

// appendRotation and prependRotation as scripts call them: (degrees, axis, pivot or null).
void rotateBy(Matrix3D& m, Args a, bool append) {
  // A null pivot is allowed and means turning about the origin, while a null axis throws. The
  // local pointer keeps the pivot alive until rotation has used it.
  auto pivot = arg<Vector3DPtr>(a, 2);
  Matrix3D r = Matrix3D::rotation(arg<double>(a, 0), vec(a, 1, "axis"), pivot.get());
  append ? m.append(r) : m.prepend(r);
}

std::vector<Vector3DPtr> boxedAll(const std::vector<Vector3D>& vs) {
  std::vector<Vector3DPtr> out;
  for (const Vector3D& v : vs) out.push_back(boxed(v));
  return out;
}

// The 3x3 rotation of a unit quaternion, row-major.
std::array<double, 9> fromQuaternion(double x, double y, double z, double w) {
  // The formula holds for length 1 only, so recompose normalises first. (0, 0, 0, 1) gives the
  // identity, and z = w = 0.7071 gives a quarter turn about z with the first row 0, -1, 0.
  return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
          2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
          2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

// Inverse of fromQuaternion, for a row-major rotation. In each branch s is four times the
// component that is returned as s / 4, and the others come from sums or differences of mirrored
// entries divided by s. The identity has trace 3, so s = 4 and w = 1.
Vector3D toQuaternion(const std::array<double, 9>& r) {
  auto R = [&r](int row, int col) { return r[row * 3 + col]; };
  double trace = R(0, 0) + R(1, 1) + R(2, 2);
  // Divide by the largest of the four candidates to stay clear of cancellation.
  if (trace > 0) {
    double s = std::sqrt(trace + 1) * 2;
    return Vector3D((R(2, 1) - R(1, 2)) / s, (R(0, 2) - R(2, 0)) / s, (R(1, 0) - R(0, 1)) / s,
                    s / 4);
  }
  // A half turn about x has the diagonal 1, -1, -1 and trace -1, so w is 0 and cannot be the
  // divisor. Here s = 4 and x = 1.
  if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    double s = std::sqrt(1 + R(0, 0) - R(1, 1) - R(2, 2)) * 2;
    return Vector3D(s / 4, (R(0, 1) + R(1, 0)) / s, (R(0, 2) + R(2, 0)) / s,
                    (R(2, 1) - R(1, 2)) / s);
  }
  if (R(1, 1) > R(2, 2)) {
    double s = std::sqrt(1 + R(1, 1) - R(0, 0) - R(2, 2)) * 2;
    return Vector3D((R(0, 1) + R(1, 0)) / s, s / 4, (R(1, 2) + R(2, 1)) / s,
                    (R(0, 2) - R(2, 0)) / s);
  }
  double s = std::sqrt(1 + R(2, 2) - R(0, 0) - R(1, 1)) * 2;
  return Vector3D((R(0, 2) + R(2, 0)) / s, (R(1, 2) + R(2, 1)) / s, s / 4, (R(1, 0) - R(0, 1)) / s);
}

}  // namespace

const ClassInfo& Matrix3D::staticClassInfo() {
  using M = Matrix3D;
  static const ClassInfo info = ClassBuilder<Matrix3D>("brindle.geom.Matrix3D")
      .constructor([](Args a) -> ObjectPtr {
        auto m = std::make_shared<M>();
        // Without an argument, or with null, the new matrix stays the identity; an array of
        // another length than 16 throws.
        if (a.size() > 0 && !a[0].isNull()) m->setRawData(arg<std::vector<double>>(a, 0));
        return m;
      })
      .property("rawData", &M::rawData, &M::setRawData)
      .property("determinant", &M::determinant)
      .property("position", [](M& m) { return boxed(m.position()); },
                [](M& m, const Value& v) {
                  auto p = Conv<Vector3DPtr>::from(v);
                  if (!p) throw Error("Parameter position must be non-null");
                  m.setPosition(*p);
                })
      .method("identity", &M::identity)
      .method("append", [](M& m, Args a) { m.append(mat(a, 0, "lhs")); })
      .method("prepend", [](M& m, Args a) { m.prepend(mat(a, 0, "rhs")); })
      .method("appendTranslation", &M::appendTranslation)
      .method("prependTranslation", &M::prependTranslation)
      .method("appendRotation", [](M& m, Args a) { rotateBy(m, a, true); })
      .method("prependRotation", [](M& m, Args a) { rotateBy(m, a, false); })
      .method("appendScale", &M::appendScale)
      .method("prependScale", &M::prependScale)
      .method("invert", &M::invert)
      .method("transpose", &M::transpose)
      .method("transformVector",
              [](M& m, Args a) { return boxed(m.transformVector(vec(a, 0, "v"))); })
      .method("deltaTransformVector",
              [](M& m, Args a) { return boxed(m.deltaTransformVector(vec(a, 0, "v"))); })
      .method("transformVectors", [](M& m, Args a) {
        // Arrays reach scripts as copies, so the filled `vout` is also the result.
        auto out = arrayArg(a, 1, "vout");
        // The results are complete before vout is touched, and assign replaces its whole contents,
        // so a longer array shrinks to the result.
        auto values = m.transformVectors(arg<std::vector<double>>(a, 0));
        out->items().assign(values.begin(), values.end());
        return out;
      })
      .method("decompose", [](M& m, Args a) {
        return boxedAll(m.decompose(M::orientationOf(arg<Value>(a, 0))));
      })
      .method("recompose", [](M& m, Args a) {
        std::vector<Vector3D> parts;
        for (const Vector3DPtr& v : arg<std::vector<Vector3DPtr>>(a, 0)) {
          // A null element throws, but a list of fewer than three vectors makes recompose return
          // false.
          if (!v) throw Error("Parameter components must hold vectors");
          parts.push_back(*v);
        }
        return m.recompose(parts, M::orientationOf(arg<Value>(a, 1)));
      })
      .method("interpolateTo", [](M& m, Args a) {
        m = M::interpolate(m, mat(a, 0, "toMat"), arg<double>(a, 1));
      })
      .method("clone", &M::clone)
      .method("copyFrom", [](M& m, Args a) { m = mat(a, 0, "sourceMatrix3D"); })
      .method("copyToMatrix3D", [](M& m, Args a) {
        auto dest = arg<Matrix3DPtr>(a, 0);
        if (!dest) throw Error("Parameter dest must be non-null");
        *dest = m;
      })
      .method("copyRawDataFrom", [](M& m, Args a) {
        auto values = arg<std::vector<double>>(a, 0);
        int64_t index = arg<int64_t>(a, 1);
        // Negative numbers are ruled out before the cast, so the unsigned sum is meaningful. With
        // 20 values, index 4 is the last that fits.
        if (index < 0 || static_cast<uint64_t>(index) + 16 > values.size())
          throw Error("copyRawDataFrom needs 16 values from index " + std::to_string(index));
        std::copy_n(values.begin() + index, 16, m.raw.begin());
        // Transposing after the copy lets the script supply its numbers row by row.
        if (arg<bool>(a, 2)) m.transpose();
      })
      .method("copyRawDataTo", [](M& m, Args a) {
        // Arrays reach scripts as copies, so the filled array is also the result.
        auto out = arrayArg(a, 0, "vector");
        int64_t index = arg<int64_t>(a, 1);
        // An index equal to the size is allowed and appends the 16 values.
        if (index < 0 || static_cast<uint64_t>(index) > out->size())
          throw Error("copyRawDataTo index out of range: " + std::to_string(index));
        // A copy is transposed so that reading the matrix out leaves it unchanged.
        M source = m;
        if (arg<bool>(a, 2)) source.transpose();
        auto& items = out->items();
        // Grows the array but does not cut it: 10 items and index 4 give 20 items, and the first 4
        // keep their values.
        if (items.size() < static_cast<size_t>(index) + 16) items.resize(index + 16);
        for (size_t i = 0; i < 16; ++i) items[index + i] = source.raw[i];
        return out;
      })
      .method("copyColumnFrom", [](M& m, Args a) {
        int c = lineIndex(a, 0, "Column");
        const Vector3D& v = vec(a, 1, "vector3D");
        // A column is four neighbouring numbers: column 3 is raw[12] to raw[15].
        m.raw[c * 4] = v.x, m.raw[c * 4 + 1] = v.y, m.raw[c * 4 + 2] = v.z, m.raw[c * 4 + 3] = v.w;
      })
      .method("copyColumnTo", [](M& m, Args a) {
        int c = lineIndex(a, 0, "Column");
        // Writes into the vector that was passed, so it takes the shared pointer instead of the
        // const reference from vec.
        auto v = arg<Vector3DPtr>(a, 1);
        if (!v) throw Error("Parameter vector3D must be non-null");
        v->x = m.raw[c * 4], v->y = m.raw[c * 4 + 1];
        v->z = m.raw[c * 4 + 2], v->w = m.raw[c * 4 + 3];
      })
      .method("copyRowFrom", [](M& m, Args a) {
        int r = lineIndex(a, 0, "Row");
        const Vector3D& v = vec(a, 1, "vector3D");
        // A row takes every fourth number: row 1 is raw[1], raw[5], raw[9] and raw[13].
        m.raw[r] = v.x, m.raw[4 + r] = v.y, m.raw[8 + r] = v.z, m.raw[12 + r] = v.w;
      })
      .method("copyRowTo", [](M& m, Args a) {
        int r = lineIndex(a, 0, "Row");
        auto v = arg<Vector3DPtr>(a, 1);
        if (!v) throw Error("Parameter vector3D must be non-null");
        v->x = m.raw[r], v->y = m.raw[4 + r], v->z = m.raw[8 + r], v->w = m.raw[12 + r];
      })
      .method("toString", [](M& m, Args) { return m.toString(); })
      .staticMethod("interpolate", [](Args a) {
        // interpolate returns a plain value; clone puts it into a shared object for the script.
        return M::interpolate(mat(a, 0, "thisMat"), mat(a, 1, "toMat"), arg<double>(a, 2)).clone();
      })
      .build();
  return info;
}

Matrix3D::Matrix3D() { identity(); }

void Matrix3D::setRawData(const std::vector<double>& values) {
  // The length is checked before anything is written, so a throw leaves the matrix as it was.
  if (values.size() != 16) {
    throw Error("Matrix3D raw data needs 16 values, not " + std::to_string(values.size()));
  }
  std::copy(values.begin(), values.end(), raw.begin());
}

void Matrix3D::identity() { raw = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Row r of a times column c of b, which means b acts on a point first and a second. Filling a
// separate matrix lets append and prepend assign the product to one of its own factors.
Matrix3D Matrix3D::multiply(const Matrix3D& a, const Matrix3D& b) {
  Matrix3D out;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.at(r, k) * b.at(k, c);
      out.raw[c * 4 + r] = sum;
    }
  }
  return out;
}

// The new matrix acts after the existing one. On a matrix that doubles, appendTranslation by 5
// sends x = 1 to 7, while prependTranslation by 5 sends it to 12.
void Matrix3D::append(const Matrix3D& lhs) { *this = multiply(lhs, *this); }
void Matrix3D::prepend(const Matrix3D& rhs) { *this = multiply(*this, rhs); }

namespace {
Matrix3D translation(double x, double y, double z) {
  return Matrix3D({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
}
Matrix3D scaling(double x, double y, double z) {
  return Matrix3D({x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1});
}
}  // namespace

void Matrix3D::appendTranslation(double x, double y, double z) { append(translation(x, y, z)); }
void Matrix3D::prependTranslation(double x, double y, double z) { prepend(translation(x, y, z)); }
void Matrix3D::appendScale(double x, double y, double z) { append(scaling(x, y, z)); }
void Matrix3D::prependScale(double x, double y, double z) { prepend(scaling(x, y, z)); }

// Works on a copy of the axis, which may have any length except 0. The entries are listed column
// by column: 90 degrees about z has the first column 0, 1, 0, so x turns towards y.
Matrix3D Matrix3D::rotation(double degrees, const Vector3D& axis, const Vector3D* pivot) {
  Vector3D n = axis;
  if (n.normalize() == 0) throw Error("The rotation axis must not be a zero vector");
  double rad = degrees * kRadiansPerDegree;
  double c = std::cos(rad), s = std::sin(rad), t = 1 - c;
  double x = n.x, y = n.y, z = n.z;
  Matrix3D r({c + x * x * t, x * y * t + z * s, x * z * t - y * s, 0,  //
              x * y * t - z * s, c + y * y * t, y * z * t + x * s, 0,  //
              x * z * t + y * s, y * z * t - x * s, c + z * z * t, 0,  //
              0, 0, 0, 1});
  if (!pivot) return r;
  // Read from the right: move the pivot to the origin, turn, move back, so the pivot stays where
  // it is. With pivot (1, 0, 0) and 90 degrees about z, the origin goes to (-1, 0, 0), then (0,
  // -1, 0), then (1, -1, 0).
  return multiply(translation(pivot->x, pivot->y, pivot->z),
                  multiply(r, translation(-pivot->x, -pivot->y, -pivot->z)));
}

void Matrix3D::appendRotation(double degrees, const Vector3D& axis, const Vector3D* pivot) {
  append(rotation(degrees, axis, pivot));
}

void Matrix3D::prependRotation(double degrees, const Vector3D& axis, const Vector3D* pivot) {
  prepend(rotation(degrees, axis, pivot));
}

namespace {

// The cofactor expansion shared by determinant and invert: the 2x2 minors of the top two and
// bottom two rows.
struct Minors {
  // s comes from rows 0 and 1, c from rows 2 and 3. The index names the same column pair in both:
  // 0 is columns 0 and 1, 1 is 0 and 2, 2 is 0 and 3, 3 is 1 and 2, 4 is 1 and 3, 5 is 2 and 3.
  double s[6], c[6];
  explicit Minors(const Matrix3D& m) {
    auto a = [&m](int r, int col) { return m.at(r, col); };
    s[0] = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    s[1] = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    s[2] = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    s[3] = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    s[4] = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    s[5] = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    c[5] = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    c[4] = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    c[3] = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    c[2] = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    c[1] = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    c[0] = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  }
  double determinant() const {
    // Each s[i] meets c[5 - i], the minor over the two remaining columns; the signs follow from
    // the column order.
    return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
  }
};

}  // namespace

double Matrix3D::determinant() const { return Minors(*this).determinant(); }

// Returns false and leaves the matrix alone when the determinant is 0 or not finite. Otherwise
// each entry of the inverse is a signed cofactor, built from one matrix row and the shared minors,
// divided by the determinant.
bool Matrix3D::invert() {
  Minors k(*this);
  double det = k.determinant();
  if (det == 0 || !std::isfinite(det)) return false;
  const double* s = k.s;
  const double* c = k.c;
  auto a = [this](int r, int col) { return at(r, col); };
  // Collected apart from raw because the lambda a reads raw directly; writing results early would
  // spoil the later entries.
  double inv[4][4];  // [row][column]
  inv[0][0] = a(1, 1) * c[5] - a(1, 2) * c[4] + a(1, 3) * c[3];
  inv[0][1] = -a(0, 1) * c[5] + a(0, 2) * c[4] - a(0, 3) * c[3];
  inv[0][2] = a(3, 1) * s[5] - a(3, 2) * s[4] + a(3, 3) * s[3];
  inv[0][3] = -a(2, 1) * s[5] + a(2, 2) * s[4] - a(2, 3) * s[3];
  inv[1][0] = -a(1, 0) * c[5] + a(1, 2) * c[2] - a(1, 3) * c[1];
  inv[1][1] = a(0, 0) * c[5] - a(0, 2) * c[2] + a(0, 3) * c[1];
  inv[1][2] = -a(3, 0) * s[5] + a(3, 2) * s[2] - a(3, 3) * s[1];
  inv[1][3] = a(2, 0) * s[5] - a(2, 2) * s[2] + a(2, 3) * s[1];
  inv[2][0] = a(1, 0) * c[4] - a(1, 1) * c[2] + a(1, 3) * c[0];
  inv[2][1] = -a(0, 0) * c[4] + a(0, 1) * c[2] - a(0, 3) * c[0];
  inv[2][2] = a(3, 0) * s[4] - a(3, 1) * s[2] + a(3, 3) * s[0];
  inv[2][3] = -a(2, 0) * s[4] + a(2, 1) * s[2] - a(2, 3) * s[0];
  inv[3][0] = -a(1, 0) * c[3] + a(1, 1) * c[1] - a(1, 2) * c[0];
  inv[3][1] = a(0, 0) * c[3] - a(0, 1) * c[1] + a(0, 2) * c[0];
  inv[3][2] = -a(3, 0) * s[3] + a(3, 1) * s[1] - a(3, 2) * s[0];
  inv[3][3] = a(2, 0) * s[3] - a(2, 1) * s[1] + a(2, 2) * s[0];
  for (int r = 0; r < 4; ++r) {
    for (int col = 0; col < 4; ++col) raw[col * 4 + r] = inv[r][col] / det;
  }
  return true;
}

void Matrix3D::transpose() {
  for (int r = 0; r < 4; ++r) {
    // Starting right of the diagonal swaps each pair once; a full loop would swap it back.
    for (int c = r + 1; c < 4; ++c) std::swap(raw[c * 4 + r], raw[r * 4 + c]);
  }
}

// The w of v is not read and counts as 1, which is why the translation is added whole. The
// resulting w is returned as it is, with no division by it.
Vector3D Matrix3D::transformVector(const Vector3D& v) const {
  return Vector3D(v.x * raw[0] + v.y * raw[4] + v.z * raw[8] + raw[12],
                  v.x * raw[1] + v.y * raw[5] + v.z * raw[9] + raw[13],
                  v.x * raw[2] + v.y * raw[6] + v.z * raw[10] + raw[14],
                  v.x * raw[3] + v.y * raw[7] + v.z * raw[11] + raw[15]);
}

// Treats w as 0, so the translation has no effect; suited to directions.
Vector3D Matrix3D::deltaTransformVector(const Vector3D& v) const {
  return Vector3D(v.x * raw[0] + v.y * raw[4] + v.z * raw[8],
                  v.x * raw[1] + v.y * raw[5] + v.z * raw[9],
                  v.x * raw[2] + v.y * raw[6] + v.z * raw[10],
                  v.x * raw[3] + v.y * raw[7] + v.z * raw[11]);
}

// Takes x, y, z triples and drops both the resulting w and an incomplete triple at the end: 7
// numbers give 6. Writing the test as i + 2 < size avoids an unsigned underflow on short input.
std::vector<double> Matrix3D::transformVectors(const std::vector<double>& in) const {
  std::vector<double> out;
  out.reserve(in.size() - in.size() % 3);
  for (size_t i = 0; i + 2 < in.size(); i += 3) {
    Vector3D v = transformVector(Vector3D(in[i], in[i + 1], in[i + 2]));
    out.insert(out.end(), {v.x, v.y, v.z});
  }
  return out;
}

// Returns position, rotation and scale, the order recompose expects. The scales are the lengths of
// the first three columns, and dividing the columns by them leaves the rotation. The bottom row is
// not read, and the three vectors have no place for shear.
std::vector<Vector3D> Matrix3D::decompose(Orientation style) const {
  Vector3D col[3];
  for (int c = 0; c < 3; ++c) col[c] = Vector3D(at(0, c), at(1, c), at(2, c));
  Vector3D scale(col[0].length(), col[1].length(), col[2].length());
  // A mirrored transform: put the reflection into the x scale so the rest is a rotation.
  if (col[0].dotProduct(col[1].crossProduct(col[2])) < 0) {
    // Scales of 2, -3 and 4 come back as -2, 3 and 4 with a half turn about z, which gives the
    // same matrix.
    scale.x = -scale.x;
  }
  std::array<double, 9> r{};  // row-major rotation
  double sc[3] = {scale.x, scale.y, scale.z};
  for (int c = 0; c < 3; ++c) {
    // A column of zero length has no direction; it stays 0 here instead of becoming NaN.
    if (sc[c] == 0) continue;
    r[c] = col[c].x / sc[c], r[3 + c] = col[c].y / sc[c], r[6 + c] = col[c].z / sc[c];
  }
  Vector3D rot;
  switch (style) {
    case Orientation::EulerAngles: {
      // For turns about x, then y, then z, r[6] is minus the sine of the y angle. Rounding can
      // push it just past 1, where asin would return NaN, hence the clamp.
      double sinY = std::clamp(-r[6], -1.0, 1.0);
      rot.y = std::asin(sinY);
      // The x and z angles come from entries that carry the cosine of y as a factor. Near a
      // quarter turn that factor vanishes and atan2 would work on rounding noise.
      if (std::abs(sinY) < 1 - 1e-12) {
        rot.x = std::atan2(r[7], r[8]);
        rot.z = std::atan2(r[3], r[0]);
      } else {
        // Gimbal lock: only x + z (or x - z) is known; put it all in x.
        rot.x = sinY > 0 ? std::atan2(r[1], r[4]) : std::atan2(-r[1], r[4]);
      }
      break;
    }
    case Orientation::Quaternion:
      rot = toQuaternion(r);
      break;
    case Orientation::AxisAngle: {
      Vector3D q = toQuaternion(r);
      // A quaternion and its negative mean the same rotation; choosing w >= 0 keeps the angle at
      // or below pi.
      if (q.w < 0) q = Vector3D(-q.x, -q.y, -q.z, -q.w);
      double half = std::acos(std::clamp(q.w, -1.0, 1.0));
      double s = std::sin(half);
      // w is the cosine of half the angle, in radians. Without a rotation the sine is 0 and the
      // axis undefined, so x with angle 0 stands in. A quarter turn about z has w = 0.7071, half =
      // 0.7854 and angle 1.5708.
      rot = s < 1e-12 ? Vector3D(1, 0, 0, 0) : Vector3D(q.x / s, q.y / s, q.z / s, 2 * half);
      break;
    }
  }
  return {position(), rot, scale};
}

// raw is written at the very end, so a false return leaves the matrix unchanged. Components after
// the third are ignored, and a scale of 0 on any axis is refused.
bool Matrix3D::recompose(const std::vector<Vector3D>& components, Orientation style) {
  if (components.size() < 3) return false;
  const Vector3D &t = components[0], &rot = components[1], &scale = components[2];
  if (scale.x == 0 || scale.y == 0 || scale.z == 0) return false;
  std::array<double, 9> r{};
  switch (style) {
    case Orientation::EulerAngles: {
      Matrix3D m;
      // Append order makes this x first, then y, then z, matching the angle formulas in decompose;
      // another order would break the round trip. The angles are in radians, but rotation takes
      // degrees, so pi / 2 is passed as 90.
      m.append(rotation(rot.x / kRadiansPerDegree, Vector3D(1, 0, 0), nullptr));
      m.append(rotation(rot.y / kRadiansPerDegree, Vector3D(0, 1, 0), nullptr));
      m.append(rotation(rot.z / kRadiansPerDegree, Vector3D(0, 0, 1), nullptr));
      for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c) r[row * 3 + c] = m.at(row, c);
      }
      break;
    }
    case Orientation::Quaternion: {
      // Normalised over all four components, because interpolate may pass a blend that is shorter
      // than 1.
      double len = std::sqrt(rot.lengthSquared() + rot.w * rot.w);
      if (len == 0 || !std::isfinite(len)) return false;
      r = fromQuaternion(rot.x / len, rot.y / len, rot.z / len, rot.w / len);
      break;
    }
    case Orientation::AxisAngle: {
      Vector3D axis = rot;
      // An axis of length 0 counts as no rotation, where Matrix3D::rotation would throw.
      if (axis.normalize() == 0) {
        r = fromQuaternion(0, 0, 0, 1);
        break;
      }
      // A quaternion carries half the angle: for pi / 2 both sine and cosine are 0.7071.
      double s = std::sin(rot.w / 2);
      r = fromQuaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(rot.w / 2));
      break;
    }
  }
  double sc[3] = {scale.x, scale.y, scale.z};
  for (int c = 0; c < 3; ++c) {
    // Multiplying whole columns makes the scale act before the rotation. The bottom row becomes 0,
    // 0, 0, 1, so the result is affine whatever the matrix held before.
    for (int row = 0; row < 3; ++row) raw[c * 4 + row] = r[row * 3 + c] * sc[c];
    raw[c * 4 + 3] = 0;
  }
  raw[12] = t.x, raw[13] = t.y, raw[14] = t.z, raw[15] = 1;
  return true;
}

// Position and scale are blended linearly and the rotation along an arc between the two
// quaternions. percent runs from 0 for a to 1 for b and is not clamped, so values outside
// extrapolate.
Matrix3D Matrix3D::interpolate(const Matrix3D& a, const Matrix3D& b, double percent) {
  auto from = a.decompose(Orientation::Quaternion);
  auto to = b.decompose(Orientation::Quaternion);
  auto lerp = [percent](const Vector3D& p, const Vector3D& q) {
    return Vector3D(p.x + (q.x - p.x) * percent, p.y + (q.y - p.y) * percent,
                    p.z + (q.z - p.z) * percent);
  };
  Vector3D q0 = from[1], q1 = to[1];
  double dot = q0.dotProduct(q1) + q0.w * q1.w;
  // Of the two signs that describe the same end rotation, this takes the nearer one, so the turn
  // goes the short way round. A dot of -0.5, or 120 degrees, becomes 0.5, or 60 degrees.
  if (dot < 0) q1 = Vector3D(-q1.x, -q1.y, -q1.z, -q1.w), dot = -dot;
  double w0 = 1 - percent, w1 = percent;
  // Far from parallel, follow the arc; close to it, the straight line is as good and stable.
  if (dot < 0.9995) {
    double theta = std::acos(std::clamp(dot, -1.0, 1.0));
    // At theta 60 degrees and percent 0.5, both weights are sin 30 / sin 60 = 0.577. The limit
    // above keeps theta over about 1.8 degrees, so the sine is not close to 0; below it, the
    // linear weights stay and recompose restores the length.
    w0 = std::sin((1 - percent) * theta) / std::sin(theta);
    w1 = std::sin(percent * theta) / std::sin(theta);
  }
  Vector3D q(q0.x * w0 + q1.x * w1, q0.y * w0 + q1.y * w1, q0.z * w0 + q1.z * w1,
             q0.w * w0 + q1.w * w1);
  Matrix3D out;
  // recompose also refuses when the blended scale lands on 0, as scales of 1 and -1 do at percent
  // 0.5.
  if (!out.recompose({lerp(from[0], to[0]), q, lerp(from[2], to[2])}, Orientation::Quaternion)) {
    // A scale of 0 at either end has no rotation to follow: blend the entries instead.
    for (size_t i = 0; i < 16; ++i) out.raw[i] = a.raw[i] + (b.raw[i] - a.raw[i]) * percent;
  }
  return out;
}

// Null selects Euler angles. A number from 0 to 2 is taken as the enumerator with that value, and
// other input is compared by exact name; whatever matches nothing reaches the throw at the end.
Matrix3D::Orientation Matrix3D::orientationOf(const Value& style) {
  if (style.isNull()) return Orientation::EulerAngles;
  if (style.isNumber()) {
    int64_t n = style.toInt();
    if (n >= 0 && n <= 2) return static_cast<Orientation>(n);
  } else {
    const std::string& s = style.str();
    if (s == "axisAngle") return Orientation::AxisAngle;
    if (s == "eulerAngles") return Orientation::EulerAngles;
    if (s == "quaternion") return Orientation::Quaternion;
  }
  throw Error("Parameter orientationStyle must be one of the accepted values");
}

// Lists raw in storage order, column by column, so a translation shows up as the 13th to 15th
// numbers.
std::string Matrix3D::toString() const {
  std::string out = "Matrix3D(";
  for (size_t i = 0; i < 16; ++i) out += (i ? ", " : "") + formatFloat(raw[i]);
  return out + ")";
}

}  // namespace brindle::display
