#pragma once

#include "platform/engine3d/Entity.h"
#include "platform/engine3d/PerspectiveLens.h"

namespace brindle::engine3d {

// The eye a view looks through: where it is and which way it faces (its z axis), and the lens
// that projects what it sees.
class Camera3D : public Entity {
  BRINDLE_OBJECT
 public:
  explicit Camera3D(const PerspectiveLensPtr& lens = nullptr);
  const PerspectiveLensPtr& lens() const { return lens_; }
  void setLens(const PerspectiveLensPtr& lens);

  // Scene space to clip space.
  Matrix3D viewProjection() const;
  // A scene point to normalised view coordinates (x, y from -1 to 1, z its depth).
  Vector3D project(const Vector3D& scenePoint) const;
  // The scene point at normalised view coordinates (nX, nY) and camera depth sZ.
  Vector3D unproject(double nX, double nY, double sZ) const;
  // The direction, in scene space, of the ray through (nX, nY).
  Vector3D getRay(double nX, double nY, double sZ = 1) const;

  ObjectContainer3DPtr clone() const override;

 private:
  PerspectiveLensPtr lens_;
};

using Camera3DPtr = std::shared_ptr<Camera3D>;

}  // namespace brindle::engine3d
