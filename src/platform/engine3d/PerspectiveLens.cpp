/*
 * Converts between view space and normalized screen coordinates for a perspective camera. Only the
 * field of view is stored; the focal length is derived from it on each request, so the two can't
 * disagree. The setters keep near positive and below far, which the divisions in `matrix` depend
 * on.
 */
#include "platform/engine3d/PerspectiveLens.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& PerspectiveLens::staticClassInfo() {
  using L = PerspectiveLens;
  static const ClassInfo info = ClassBuilder<L>("brindle.engine3d.PerspectiveLens")
      .base<display::EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr { return std::make_shared<L>(argOr(a, 0, 60.0)); })
      .property("fieldOfView", &L::fieldOfView, &L::setFieldOfView)
      .property("focalLength", &L::focalLength, &L::setFocalLength)
      .property("near", &L::near, &L::setNear)
      .property("far", &L::far, &L::setFar)
      .property("aspectRatio", &L::aspectRatio, &L::setAspectRatio)
      .property("matrix", [](L& l) { return std::make_shared<Matrix3D>(l.matrix()); })
      .method("project", [](L& l, Args a) {
        auto p = arg<std::shared_ptr<Vector3D>>(a, 0);
        if (!p) throw Error("project: a Vector3D expected");
        return std::make_shared<Vector3D>(l.project(*p));
      })
      .method("unproject", [](L& l, Args a) {
        return std::make_shared<Vector3D>(l.unproject(arg<double>(a, 0), arg<double>(a, 1), arg<double>(a, 2)));
      })
      .build();
  return info;
}

PerspectiveLens::PerspectiveLens(double fieldOfView) : fieldOfView_(60) { setFieldOfView(fieldOfView); }

void PerspectiveLens::setFieldOfView(double degrees) {
  // The negated test also refuses NaN. At 0 or 180 degrees the focal length would be infinite or
  // practically zero.
  if (!(degrees > 0 && degrees < 180)) {
    throw Error("fieldOfView: an angle between 0 and 180 degrees expected");
  }
  fieldOfView_ = degrees;
}

// Dividing by 360 halves the angle and converts it to radians at once: 90 degrees gives tan(45°) =
// 1, so a focal length of 1.
double PerspectiveLens::focalLength() const { return 1 / std::tan(fieldOfView_ * M_PI / 360); }

void PerspectiveLens::setFocalLength(double f) {
  if (!(f > 0) || !std::isfinite(f)) throw Error("focalLength: a positive number expected");
  fieldOfView_ = std::atan(1 / f) * 360 / M_PI;
}

void PerspectiveLens::setNear(double v) {
  // Near must stay below the current far, so to move the whole range beyond it, set far first; to
  // move it closer than the current near, set near first.
  if (!(v > 0) || !std::isfinite(v) || v >= far_) {
    throw Error("near: a positive distance below far expected");
  }
  near_ = v;
}

void PerspectiveLens::setFar(double v) {
  if (!std::isfinite(v) || v <= near_) throw Error("far: a distance beyond near expected");
  far_ = v;
}

void PerspectiveLens::setAspectRatio(double v) {
  if (!(v > 0) || !std::isfinite(v)) throw Error("aspectRatio: a positive number expected");
  aspectRatio_ = v;
}

Matrix3D PerspectiveLens::matrix() const {
  double f = focalLength();
  Matrix3D m;
  // The 1 in the third group puts z into w, giving the perspective division. Depth then runs from
  // -1 at near to 1 at far: with near 1 and far 3 the terms are 2 and -3, so z = 3 gives 3 / 3 =
  // 1.
  m.raw = {f / aspectRatio_, 0, 0, 0,
           0, f, 0, 0,
           0, 0, (far_ + near_) / (far_ - near_), 1,
           0, 0, -2 * far_ * near_ / (far_ - near_), 0};
  return m;
}

Vector3D PerspectiveLens::project(const Vector3D& p) const {
  double f = focalLength();
  // A point in the camera's plane has no projection; the zero vector avoids dividing by 0.
  if (p.z == 0) return Vector3D(0, 0, 0);
  // The z returned is the view depth, not the matrix's, so `unproject` can reverse the result.
  // With f = 1 and aspect 2, (4, 3, 2) becomes (1, 1.5, 2) and back.
  return Vector3D(p.x * f / aspectRatio_ / p.z, p.y * f / p.z, p.z);
}

Vector3D PerspectiveLens::unproject(double nX, double nY, double sZ) const {
  double f = focalLength();
  return Vector3D(nX * sZ * aspectRatio_ / f, nY * sZ / f, sZ);
}

}  // namespace brindle::engine3d
