/*
 * Combines two parts: the camera's place in the scene and its lens. `viewProjection` and `project`
 * go from the scene into camera space and then through the lens, while `unproject` and `getRay`
 * run the same path backwards, lens first. `lens_` is never null, as `setLens` sees to it, and the
 * other methods use it unchecked.
 */
#include "platform/engine3d/Camera3D.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& Camera3D::staticClassInfo() {
  using C = Camera3D;
  static const ClassInfo info = ClassBuilder<C>("brindle.engine3d.Camera3D")
      .base<Entity>()
      .constructor<PerspectiveLensPtr>()
      .property("lens", [](C& c) { return c.lens(); }, &C::setLens)
      .property("viewProjection", [](C& c) { return std::make_shared<Matrix3D>(c.viewProjection()); })
      .method("project", [](C& c, Args a) {
        auto p = arg<std::shared_ptr<Vector3D>>(a, 0);
        // `Camera3D::project` takes a reference, so a null point has to be stopped before it is
        // dereferenced.
        if (!p) throw Error("project: a Vector3D expected");
        return std::make_shared<Vector3D>(c.project(*p));
      })
      .method("unproject", [](C& c, Args a) {
        return std::make_shared<Vector3D>(c.unproject(arg<double>(a, 0), arg<double>(a, 1), arg<double>(a, 2)));
      })
      .method("getRay", [](C& c, Args a) {
        return std::make_shared<Vector3D>(c.getRay(arg<double>(a, 0), arg<double>(a, 1), argOr(a, 2, 1.0)));
      })
      .build();
  return info;
}

Camera3D::Camera3D(const PerspectiveLensPtr& lens) { setLens(lens); }

void Camera3D::setLens(const PerspectiveLensPtr& lens) {
  // A null lens is replaced by a default one. The lens is shared, not copied.
  lens_ = lens ? lens : std::make_shared<PerspectiveLens>();
}

Matrix3D Camera3D::viewProjection() const {
  Matrix3D m = inverseSceneTransform();
  // `append` puts the lens after the view transform; the other order would project before moving
  // into camera space.
  m.append(lens_->matrix());
  return m;
}

Vector3D Camera3D::project(const Vector3D& scenePoint) const {
  return lens_->project(inverseSceneTransform().transformVector(scenePoint));
}

Vector3D Camera3D::unproject(double nX, double nY, double sZ) const {
  return sceneTransform().transformVector(lens_->unproject(nX, nY, sZ));
}

Vector3D Camera3D::getRay(double nX, double nY, double sZ) const {
  // The delta transform leaves out the translation, so the result is a direction from the eye and
  // not a point.
  Vector3D d = sceneTransform().deltaTransformVector(lens_->unproject(nX, nY, sZ));
  d.normalize();
  return d;
}

ObjectContainer3DPtr Camera3D::clone() const {
  // The clone gets a lens of its own, so changing one camera's lens leaves the other alone.
  auto lens = std::make_shared<PerspectiveLens>(lens_->fieldOfView());
  lens->setFar(lens_->far());
  lens->setNear(lens_->near());
  lens->setAspectRatio(lens_->aspectRatio());
  auto c = std::make_shared<Camera3D>(lens);
  copyTransformTo(*c);
  return c;
}

}  // namespace brindle::engine3d
