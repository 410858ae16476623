/*
 * Binds a directional light to the class registry and turns a direction vector into an
 * orientation. The direction is not stored apart: setting it rotates the object, and reading it
 * takes the z axis back out of the transform, so rotating the light by other means changes it too.
 */
#include "platform/engine3d/DirectionalLight.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& DirectionalLight::staticClassInfo() {
  using D = DirectionalLight;
  static const ClassInfo info = ClassBuilder<D>("brindle.engine3d.DirectionalLight")
      .base<LightBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<D>(argOr(a, 0, 0.0), argOr(a, 1, -1.0), argOr(a, 2, 1.0));
      })
      .property("direction", [](D& d) { return std::make_shared<Vector3D>(d.direction()); },
                [](D& d, const Value& v) {
                  auto p = Conv<std::shared_ptr<Vector3D>>::from(v);
                  if (!p) throw Error("direction: a Vector3D expected");
                  d.setDirection(*p);
                })
      .property("sceneDirection", [](D& d) { return std::make_shared<Vector3D>(d.sceneDirection()); })
      .build();
  return info;
}

DirectionalLight::DirectionalLight(double xDir, double yDir, double zDir) {
  setDirection(Vector3D(xDir, yDir, zDir));
}

void DirectionalLight::setDirection(const Vector3D& d) {
  if (d.lengthSquared() == 0) throw Error("direction: a vector of length 0 has no direction");
  // Aims at a point offset from the light's own position, so the position cancels out: at (5,0,0)
  // with d (0,-1,0) the target is (5,-1,0).
  lookAt(position().add(d));
}

Vector3D DirectionalLight::sceneDirection() const {
  Vector3D v = sceneTransform().deltaTransformVector(Vector3D(0, 0, 1));
  // Scale in the parents can stretch the vector, so it is brought back to length 1.
  v.normalize();
  return v;
}

}  // namespace brindle::engine3d
