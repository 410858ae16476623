#pragma once

#include "platform/display/events/EventDispatcher.h"
#include "platform/display/geom/Matrix3D.h"
#include "platform/display/geom/Vector3D.h"

namespace brindle::engine3d {

using display::Matrix3D;
using display::Vector3D;

// A perspective projection from camera space (left-handed, looking along +z) to clip space:
// `fieldOfView` is the vertical angle in degrees, `near` and `far` bound what is drawn,
// `aspectRatio` (width over height) is set by the view it draws for.
class PerspectiveLens : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  explicit PerspectiveLens(double fieldOfView = 60);

  double fieldOfView() const { return fieldOfView_; }
  void setFieldOfView(double degrees);
  // The distance at which the view's half height is 1: 1 / tan(fieldOfView / 2).
  double focalLength() const;
  void setFocalLength(double f);
  double near() const { return near_; }
  void setNear(double v);
  double far() const { return far_; }
  void setFar(double v);
  double aspectRatio() const { return aspectRatio_; }
  void setAspectRatio(double v);

  // Camera space to clip space (OpenGL's, depth -1 to 1).
  Matrix3D matrix() const;
  // A camera-space point to normalised view coordinates: x and y from -1 to 1 (y up), z the
  // point's depth in camera space.
  Vector3D project(const Vector3D& cameraPoint) const;
  // The camera-space point at normalised view coordinates (nX, nY) and camera depth sZ.
  Vector3D unproject(double nX, double nY, double sZ) const;

 private:
  double fieldOfView_;
  double near_ = 20, far_ = 3000, aspectRatio_ = 1;
};

using PerspectiveLensPtr = std::shared_ptr<PerspectiveLens>;

}  // namespace brindle::engine3d
