#pragma once

#include "core/Object.h"
#include "platform/display/geom/Point.h"

namespace brindle::display {

// A 2D affine transform: x' = a x + c y + tx, y' = b x + d y + ty. Used by value inside the
// framework and handed to scripts as an object.
class Matrix : public Object {
  BRINDLE_OBJECT
 public:
  Matrix(double a = 1, double b = 0, double c = 0, double d = 1, double tx = 0, double ty = 0)
      : a(a), b(b), c(c), d(d), tx(tx), ty(ty) {}
  Matrix(const Matrix&) = default;
  Matrix& operator=(const Matrix& o) {
    a = o.a, b = o.b, c = o.c, d = o.d, tx = o.tx, ty = o.ty;
    return *this;
  }

  double a, b, c, d, tx, ty;

  void identity() { *this = Matrix(); }
  // This transform followed by `m`.
  void concat(const Matrix& m);
  void invert();
  void translate(double dx, double dy) { tx += dx, ty += dy; }
  void scale(double sx, double sy);
  void rotate(double angle);
  void createBox(double sx, double sy, double rotation, double x, double y);
  void createGradientBox(double width, double height, double rotation, double x, double y);
  void setTo(double na, double nb, double nc, double nd, double ntx, double nty) {
    a = na, b = nb, c = nc, d = nd, tx = ntx, ty = nty;
  }
  double mapX(double x, double y) const { return a * x + c * y + tx; }
  double mapY(double x, double y) const { return b * x + d * y + ty; }
  PointPtr transformPoint(const PointPtr& p) const;
  PointPtr deltaTransformPoint(const PointPtr& p) const;
  std::shared_ptr<Matrix> clone() const { return std::make_shared<Matrix>(*this); }
  std::string toString() const override;
};

using MatrixPtr = std::shared_ptr<Matrix>;

// `first` followed by `then`.
Matrix multiply(const Matrix& first, const Matrix& then);

}  // namespace brindle::display
