/*
 * Builds, combines and inverts 2D affine transforms and maps points through them. scale and rotate
 * go through concat and so through multiply, which means they act after what the matrix already
 * does and change tx and ty too. createBox and createGradientBox replace all six numbers instead.
 */
#include "platform/display/geom/Matrix.h"

#include <cmath>

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& Matrix::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Matrix>("brindle.geom.Matrix")
      .constructor([](Args args) -> ObjectPtr {
        // Missing arguments give the identity, as the constructor's defaults do.
        double v[6] = {1, 0, 0, 1, 0, 0};
        for (size_t i = 0; i < 6 && i < args.size(); ++i) {
          if (!args[i].isNull()) v[i] = arg<double>(args, i);
        }
        return std::make_shared<Matrix>(v[0], v[1], v[2], v[3], v[4], v[5]);
      })
      .field("a", &Matrix::a)
      .field("b", &Matrix::b)
      .field("c", &Matrix::c)
      .field("d", &Matrix::d)
      .field("tx", &Matrix::tx)
      .field("ty", &Matrix::ty)
      .method("identity", &Matrix::identity)
      .method("concat", [](Matrix& m, Args a) {
        // A null argument leaves the matrix as it is; copyFrom does the same.
        if (auto o = arg<MatrixPtr>(a, 0)) m.concat(*o);
      })
      .method("invert", &Matrix::invert)
      .method("translate", &Matrix::translate)
      .method("scale", &Matrix::scale)
      .method("rotate", &Matrix::rotate)
      .method("createBox", &Matrix::createBox)
      .method("createGradientBox", &Matrix::createGradientBox)
      .method("setTo", &Matrix::setTo)
      .method("copyFrom", [](Matrix& m, Args a) {
        if (auto o = arg<MatrixPtr>(a, 0)) m = *o;
      })
      .method("transformPoint", &Matrix::transformPoint)
      .method("deltaTransformPoint", &Matrix::deltaTransformPoint)
      .method("clone", &Matrix::clone)
      .method("toString", [](Matrix& m, Args) { return m.toString(); })
      .build();
  return info;
}

// m acts first, so its translation is carried through n before n's own is added. The result is a
// new value, which lets concat take the matrix itself as its argument.
Matrix multiply(const Matrix& m, const Matrix& n) {
  return Matrix(m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
                m.c * n.b + m.d * n.d, m.tx * n.a + m.ty * n.c + n.tx, m.tx * n.b + m.ty * n.d + n.ty);
}

void Matrix::concat(const Matrix& m) { *this = multiply(*this, m); }

void Matrix::invert() {
  double det = a * d - b * c;
  // With no inverse to give, the linear part becomes 0 and the translation is negated; no error is
  // raised.
  if (det == 0) {
    *this = Matrix(0, 0, 0, 0, -tx, -ty);
    return;
  }
  Matrix r(d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det);
  *this = r;
}

void Matrix::scale(double sx, double sy) { concat(Matrix(sx, 0, 0, sy, 0, 0)); }

void Matrix::rotate(double angle) {
  double cs = std::cos(angle), sn = std::sin(angle);
  concat(Matrix(cs, sn, -sn, cs, 0, 0));
}

// The rotation acts before the scale: a quarter turn with sx 2 and sy 3 sends (1, 0) to (0, 3).
// Any earlier contents are lost.
void Matrix::createBox(double sx, double sy, double rotation, double x, double y) {
  double cs = std::cos(rotation), sn = std::sin(rotation);
  setTo(cs * sx, sn * sy, -sn * sx, cs * sy, x, y);
}

void Matrix::createGradientBox(double width, double height, double rotation, double x, double y) {
  createBox(width / 1638.4, height / 1638.4, rotation, x + width / 2, y + height / 2);
}

// A null point counts as the origin, so the result is (tx, ty).
PointPtr Matrix::transformPoint(const PointPtr& p) const {
  double x = p ? p->x : 0, y = p ? p->y : 0;
  return std::make_shared<Point>(mapX(x, y), mapY(x, y));
}

// Leaves out tx and ty, as suits a direction or distance; null gives (0, 0).
PointPtr Matrix::deltaTransformPoint(const PointPtr& p) const {
  double x = p ? p->x : 0, y = p ? p->y : 0;
  return std::make_shared<Point>(a * x + c * y, b * x + d * y);
}

std::string Matrix::toString() const {
  return "(a=" + formatFloat(a) + ", b=" + formatFloat(b) + ", c=" + formatFloat(c) +
         ", d=" + formatFloat(d) + ", tx=" + formatFloat(tx) + ", ty=" + formatFloat(ty) + ")";
}

}  // namespace brindle::display
