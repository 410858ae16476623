/*
 * Keeps a tree of 3D nodes whose position, angles and scale are stored as plain numbers, with the
 * matrices worked out from them on demand. A change stores the numbers, drops the cached scene
 * matrices of the node and its subtree, and tells the listeners. Reading a scene matrix climbs the
 * parent links and fills the caches on the way back. Children are held by shared pointers and the
 * link upward is weak, so parent and child do not keep each other alive. A node must itself be
 * owned by a shared_ptr before it takes children.
 */
#include "platform/engine3d/ObjectContainer3D.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/Object3DEvent.h"
#include "platform/engine3d/Scene3D.h"

namespace brindle::engine3d {

namespace {

// Degrees per radian: multiplying turns radians into degrees and dividing goes back, so 90 /
// kDegrees is about 1.571.
constexpr double kDegrees = 180.0 / M_PI;

Vector3D upOrDefault(const Value& v) {
  if (auto p = v.as<Vector3D>()) return *p;
  return Vector3D(0, 1, 0);
}

}  // namespace

const ClassInfo& ObjectContainer3D::staticClassInfo() {
  using O = ObjectContainer3D;
  // Built once, on the first call. The vector and matrix getters hand out fresh copies, so a
  // script that edits `position.x` on the result moves nothing until it assigns the vector back.
  static const ClassInfo info = ClassBuilder<O>("brindle.engine3d.ObjectContainer3D")
      .base<display::EventDispatcher>()
      .constructor<>()
      .property("x", &O::x, &O::setX)
      .property("y", &O::y, &O::setY)
      .property("z", &O::z, &O::setZ)
      .property("rotationX", &O::rotationX, &O::setRotationX)
      .property("rotationY", &O::rotationY, &O::setRotationY)
      .property("rotationZ", &O::rotationZ, &O::setRotationZ)
      .property("scaleX", &O::scaleX, &O::setScaleX)
      .property("scaleY", &O::scaleY, &O::setScaleY)
      .property("scaleZ", &O::scaleZ, &O::setScaleZ)
      .property("position", [](O& o) { return std::make_shared<Vector3D>(o.position()); },
                [](O& o, const Value& v) {
                  auto p = Conv<std::shared_ptr<Vector3D>>::from(v);
                  if (!p) throw Error("position: a Vector3D expected");
                  o.setPosition(*p);
                })
      .property("transform", [](O& o) { return std::make_shared<Matrix3D>(o.transform()); },
                [](O& o, const Value& v) {
                  auto m = Conv<std::shared_ptr<Matrix3D>>::from(v);
                  if (!m) throw Error("transform: a Matrix3D expected");
                  o.setTransform(*m);
                })
      .property("sceneTransform", [](O& o) { return std::make_shared<Matrix3D>(o.sceneTransform()); })
      .property("inverseSceneTransform",
                [](O& o) { return std::make_shared<Matrix3D>(o.inverseSceneTransform()); })
      .property("scenePosition", [](O& o) { return std::make_shared<Vector3D>(o.scenePosition()); })
      .property("forwardVector", [](O& o) { return std::make_shared<Vector3D>(o.forwardVector()); })
      .property("rightVector", [](O& o) { return std::make_shared<Vector3D>(o.rightVector()); })
      .property("upVector", [](O& o) { return std::make_shared<Vector3D>(o.upVector()); })
      .property("parent", &O::parent)
      .property("scene", &O::scene)
      .property("numChildren", &O::numChildren)
      .property("visible", &O::visible, &O::setVisible)
      .property("sceneVisible", &O::sceneVisible)
      .field("name", &O::name)
      .field("mouseEnabled", &O::mouseEnabled)
      .field("mouseChildren", &O::mouseChildren)
      .field("extra", &O::extra)
      .method("addChild", &O::addChild)
      .method("removeChild", &O::removeChild)
      .method("removeChildAt", &O::removeChildAt)
      .method("getChildAt", &O::getChildAt)
      .method("contains", &O::contains)
      .method("moveTo", &O::moveTo)
      .method("translate", [](O& o, Args a) {
        auto axis = arg<std::shared_ptr<Vector3D>>(a, 0);
        if (!axis) throw Error("translate: a Vector3D axis expected");
        o.translate(*axis, arg<double>(a, 1));
      })
      .method("translateLocal", [](O& o, Args a) {
        auto axis = arg<std::shared_ptr<Vector3D>>(a, 0);
        if (!axis) throw Error("translateLocal: a Vector3D axis expected");
        o.translateLocal(*axis, arg<double>(a, 1));
      })
      .method("moveForward", &O::moveForward)
      .method("moveBackward", &O::moveBackward)
      .method("moveLeft", &O::moveLeft)
      .method("moveRight", &O::moveRight)
      .method("moveUp", &O::moveUp)
      .method("moveDown", &O::moveDown)
      .method("rotate", [](O& o, Args a) {
        auto axis = arg<std::shared_ptr<Vector3D>>(a, 0);
        if (!axis) throw Error("rotate: a Vector3D axis expected");
        o.rotate(*axis, arg<double>(a, 1));
      })
      .method("pitch", &O::pitch)
      .method("yaw", &O::yaw)
      .method("roll", &O::roll)
      .method("rotateTo", &O::rotateTo)
      .method("scale", &O::scale)
      .method("lookAt", [](O& o, Args a) {
        auto target = arg<std::shared_ptr<Vector3D>>(a, 0);
        if (!target) throw Error("lookAt: a Vector3D target expected");
        Vector3D up = upOrDefault(arg<Value>(a, 1));
        o.lookAt(*target, &up);
      })
      .method("dispose", &O::dispose)
      .method("clone", &O::clone)
      .build();
  return info;
}

ObjectContainer3D::~ObjectContainer3D() = default;

void ObjectContainer3D::notify(const char* type) {
  // Most objects have no listener at all: that case must not even build the type's string.
  if (listenerCount() != 0 && hasEventListener(type)) {
    // The event holds a shared_ptr to this object, so shared_from_this() throws if the object is
    // not yet owned by one, as during its construction.
    dispatchEvent(std::make_shared<Object3DEvent>(type, Value(shared_from_this())));
  }
}

void ObjectContainer3D::invalidateTransform() { invalidateSceneTransform(); }

// The caches are cleared first, so a hook or listener that asks this node for its scene transform
// gets a fresh one. A parent is cleared before its children because a child's matrix is computed
// from the parent's. The walk does not stop at nodes that are already stale: their versions must
// rise and their listeners must hear of the move too.
void ObjectContainer3D::invalidateSceneTransform() {
  sceneTransformValid_ = false;
  inverseValid_ = false;
  ++transformVersion_;
  onSceneTransformChanged();
  notify(Object3DEvent::SCENETRANSFORM_CHANGED);
  for (const auto& child : children_) child->invalidateSceneTransform();
}

// Shared body of the single-value setters. The finite check is needed because NaN equals nothing
// and would get past the equality test. Setting x to 5 twice sends events once. The field is
// written before the events, so listeners read the new value, and the scene transform event comes
// ahead of `event`.
#define BRINDLE_SET(field, event)                  \
  if (!std::isfinite(v)) throw Error(#field ": a finite number expected"); \
  if (field == v) return;                          \
  field = v;                                       \
  invalidateTransform();                           \
  notify(event);

void ObjectContainer3D::setX(double v) { BRINDLE_SET(x_, Object3DEvent::POSITION_CHANGED) }
void ObjectContainer3D::setY(double v) { BRINDLE_SET(y_, Object3DEvent::POSITION_CHANGED) }
void ObjectContainer3D::setZ(double v) { BRINDLE_SET(z_, Object3DEvent::POSITION_CHANGED) }
void ObjectContainer3D::setRotationX(double v) { BRINDLE_SET(rx_, Object3DEvent::ROTATION_CHANGED) }
void ObjectContainer3D::setRotationY(double v) { BRINDLE_SET(ry_, Object3DEvent::ROTATION_CHANGED) }
void ObjectContainer3D::setRotationZ(double v) { BRINDLE_SET(rz_, Object3DEvent::ROTATION_CHANGED) }
void ObjectContainer3D::setScaleX(double v) { BRINDLE_SET(sx_, Object3DEvent::SCALE_CHANGED) }
void ObjectContainer3D::setScaleY(double v) { BRINDLE_SET(sy_, Object3DEvent::SCALE_CHANGED) }
void ObjectContainer3D::setScaleZ(double v) { BRINDLE_SET(sz_, Object3DEvent::SCALE_CHANGED) }
#undef BRINDLE_SET

void ObjectContainer3D::setPosition(const Vector3D& p) { moveTo(p.x, p.y, p.z); }

// Moves all three coordinates as one step, with one invalidation and one position event. The check
// comes before the writes, so a throw leaves the old position whole.
void ObjectContainer3D::moveTo(double x, double y, double z) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    throw Error("moveTo: finite coordinates expected");
  }
  if (x == x_ && y == y_ && z == z_) return;
  x_ = x, y_ = y, z_ = z;
  invalidateTransform();
  notify(Object3DEvent::POSITION_CHANGED);
}

// The axis gives only a direction: from the origin, axis (0, 0, 2) with distance 5 ends at z = 5,
// not 10.
void ObjectContainer3D::translate(const Vector3D& axis, double distance) {
  Vector3D d = axis;
  d.normalize();
  moveTo(x_ + d.x * distance, y_ + d.y * distance, z_ + d.z * distance);
}

// The axis is turned into the parent's space and normalized afterwards, so the object's scale does
// not stretch the step. With rotationY at 90 and the other angles 0, moveForward(10) adds 10 to x.
void ObjectContainer3D::translateLocal(const Vector3D& axis, double distance) {
  Vector3D d = transform().deltaTransformVector(axis);
  d.normalize();
  moveTo(x_ + d.x * distance, y_ + d.y * distance, z_ + d.z * distance);
}

// Prepending applies the new turn ahead of the existing transform, which makes `axis` an axis of
// the object's own space. The angles are then read back from the matrix, so they need not be the
// old ones plus `degrees`.
void ObjectContainer3D::rotate(const Vector3D& axis, double degrees) {
  Matrix3D m = transform();
  m.prependRotation(degrees, axis);
  setTransform(m);
}

void ObjectContainer3D::rotateTo(double ax, double ay, double az) {
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az)) {
    throw Error("rotateTo: finite angles expected");
  }
  rx_ = ax, ry_ = ay, rz_ = az;
  invalidateTransform();
  notify(Object3DEvent::ROTATION_CHANGED);
}

// Multiplies the current scale, so scale(2) twice gives a factor of 4. After scale(0) further
// factors leave it at 0, and a setter has to restore it.
void ObjectContainer3D::scale(double factor) {
  if (!std::isfinite(factor)) throw Error("scale: a finite number expected");
  sx_ *= factor, sy_ *= factor, sz_ *= factor;
  invalidateTransform();
  notify(Object3DEvent::SCALE_CHANGED);
}

// Builds three perpendicular unit axes and lets setTransform() turn them into angles, so the
// position and scale events go out along with the rotation event.
void ObjectContainer3D::lookAt(const Vector3D& target, const Vector3D* upAxis) {
  Vector3D up = upAxis ? *upAxis : Vector3D(0, 1, 0);
  Vector3D zAxis = target.subtract(position());
  if (zAxis.normalize() == 0) return;  // looking at itself: nothing to turn to
  Vector3D xAxis = up.crossProduct(zAxis);
  if (xAxis.normalize() == 0) {
    // Looking along the up axis: any right-hand side perpendicular to it will do.
    xAxis = Vector3D(0, 0, 1).crossProduct(zAxis);
    if (xAxis.normalize() == 0) xAxis = Vector3D(1, 0, 0);
  }
  Vector3D yAxis = zAxis.crossProduct(xAxis);
  yAxis.normalize();
  Matrix3D m;
  // Column by column: x axis, y axis, z axis, position. Without the scale factors the object would
  // fall back to a scale of 1.
  m.raw = {xAxis.x * sx_, xAxis.y * sx_, xAxis.z * sx_, 0, yAxis.x * sy_, yAxis.y * sy_,
           yAxis.z * sy_, 0, zAxis.x * sz_, zAxis.y * sz_, zAxis.z * sz_, 0, x_, y_, z_, 1};
  setTransform(m);
}

Matrix3D ObjectContainer3D::transform() const {
  // Scale, then the turns about X, Y and Z, then the position: the columns of Rz Ry Rx S
  // written out (what Matrix3D::recompose gives for Euler angles, without its allocation and
  // three matrix products, as this runs for every moved object every frame).
  double ax = rx_ / kDegrees, ay = ry_ / kDegrees, az = rz_ / kDegrees;
  double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
  double cz = std::cos(az), sz = std::sin(az);
  // A scale of 0 would blank a whole column, losing that axis's direction and leaving a matrix
  // with no inverse. The tiny value avoids both, while the scale getters still report 0.
  double kx = sx_ == 0 ? 1e-12 : sx_, ky = sy_ == 0 ? 1e-12 : sy_, kz = sz_ == 0 ? 1e-12 : sz_;
  Matrix3D m;
  // With only rotationZ at 90, cz is 0 and sz is 1, so the first column is (0, kx, 0): the
  // object's x axis points along the parent's y.
  m.raw = {cz * cy * kx,
           sz * cy * kx,
           -sy * kx,
           0,
           (cz * sy * sx - sz * cx) * ky,
           (sz * sy * sx + cz * cx) * ky,
           cy * sx * ky,
           0,
           (cz * sy * cx + sz * sx) * kz,
           (sz * sy * cx - cz * sx) * kz,
           cy * cx * kz,
           0,
           x_,
           y_,
           z_,
           1};
  return m;
}

// All values are checked before a field is touched, so bad input leaves the object as it was. The
// three events go out whether or not their part changed.
void ObjectContainer3D::setTransform(const Matrix3D& m) {
  for (double d : m.raw) {
    if (!std::isfinite(d)) throw Error("transform: finite values expected");
  }
  std::vector<Vector3D> parts = m.decompose();
  x_ = parts[0].x, y_ = parts[0].y, z_ = parts[0].z;
  rx_ = parts[1].x * kDegrees, ry_ = parts[1].y * kDegrees, rz_ = parts[1].z * kDegrees;
  sx_ = parts[2].x, sy_ = parts[2].y, sz_ = parts[2].z;
  invalidateTransform();
  notify(Object3DEvent::POSITION_CHANGED);
  notify(Object3DEvent::ROTATION_CHANGED);
  notify(Object3DEvent::SCALE_CHANGED);
}

// The object's own transform comes first and the parent's is appended, so a child at x = 1 under a
// root at x = 10 with scale 2 lands at x = 12. A valid cache ends the climb. The reference points
// at that cache, whose contents change at the next recomputation.
const Matrix3D& ObjectContainer3D::sceneTransform() const {
  if (!sceneTransformValid_) {
    sceneTransform_ = transform();
    if (auto p = parent_.lock()) {
      // Objects straight under a scene's root (which never moves) skip a product with the
      // identity.
      static const Matrix3D kIdentity;
      const Matrix3D& parentTransform = p->sceneTransform();
      if (parentTransform.raw != kIdentity.raw) sceneTransform_.append(parentTransform);
    }
    sceneTransformValid_ = true;
  }
  return sceneTransform_;
}

const std::array<float, 12>& ObjectContainer3D::normalMatrix() const {
  const Matrix3D& m = sceneTransform();
  // The version alone is not enough: both counters start at 0, so a first call would look up to
  // date.
  if (normalVersion_ == transformVersion_ && normalValid_) return normal_;
  // The inverse transpose of the upper 3x3 is its cofactor matrix over the determinant; its
  // columns are cross products of the matrix's own columns.
  const auto& r = m.raw;
  double c0[3] = {r[0], r[1], r[2]}, c1[3] = {r[4], r[5], r[6]}, c2[3] = {r[8], r[9], r[10]};
  auto cross = [](const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  double n[3][3];
  cross(c1, c2, n[0]);
  cross(c2, c0, n[1]);
  cross(c0, c1, n[2]);
  // For a pure scale of (2, 1, 1) the cofactor columns are (1, 0, 0), (0, 2, 0) and (0, 0, 2) and
  // det is 2, which gives factors of 0.5, 1 and 1 on the normal.
  double det = c0[0] * n[0][0] + c0[1] * n[0][1] + c0[2] * n[0][2];
  // A flat transform has no inverse: its normals are left as the cofactors give them.
  double f = det != 0 && std::isfinite(det) ? 1 / det : 1;
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) normal_[c * 4 + k] = static_cast<float>(n[c][k] * f);
    normal_[c * 4 + 3] = 0;
  }
  normalVersion_ = transformVersion_;
  normalValid_ = true;
  return normal_;
}

const Matrix3D& ObjectContainer3D::inverseSceneTransform() const {
  if (!inverseValid_ || !sceneTransformValid_) {
    // Inverts a copy, because invert() works in place and the cached scene transform must stay
    // intact.
    inverseSceneTransform_ = sceneTransform();
    inverseSceneTransform_.invert();
    inverseValid_ = true;
  }
  return inverseSceneTransform_;
}

// The position plays no part, and normalizing removes the size of the scale but not its sign: with
// scaleZ at -1 the vector points the other way.
Vector3D ObjectContainer3D::forwardVector() const {
  Vector3D v = transform().deltaTransformVector(Vector3D(0, 0, 1));
  v.normalize();
  return v;
}
Vector3D ObjectContainer3D::rightVector() const {
  Vector3D v = transform().deltaTransformVector(Vector3D(1, 0, 0));
  v.normalize();
  return v;
}
Vector3D ObjectContainer3D::upVector() const {
  Vector3D v = transform().deltaTransformVector(Vector3D(0, 1, 0));
  v.normalize();
  return v;
}

// An object has one parent at a time. Adding a child that is already here moves it to the end: a,
// b becomes b, a.
ObjectContainer3DPtr ObjectContainer3D::addChild(const ObjectContainer3DPtr& child) {
  if (!child) throw Error("addChild: the child is null");
  if (child.get() == this) throw Error("addChild: an object cannot contain itself");
  // A ring of parents would make the climb in sceneTransform() and the walk in
  // invalidateSceneTransform() endless.
  for (auto p = parent(); p; p = p->parent()) {
    if (p == child) throw Error("addChild: an object cannot contain its own ancestor");
  }
  if (auto old = child->parent()) old->removeChild(child);
  children_.push_back(child);
  // The link is set before the invalidation, so a listener that reads the child's scene transform
  // gets the one under its new parent.
  child->parent_ = std::static_pointer_cast<ObjectContainer3D>(shared_from_this());
  child->invalidateSceneTransform();
  child->setScene(scene());
  return child;
}

ObjectContainer3DPtr ObjectContainer3D::removeChild(const ObjectContainer3DPtr& child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return nullptr;
  return removeChildAt(static_cast<int>(it - children_.begin()));
}

ObjectContainer3DPtr ObjectContainer3D::removeChildAt(int index) {
  if (index < 0 || index >= numChildren()) {
    throw Error("removeChildAt: index " + std::to_string(index) + " is out of range");
  }
  // This copy keeps the child alive past the erase, which may drop the last other reference to it.
  ObjectContainer3DPtr child = children_[index];
  children_.erase(children_.begin() + index);
  child->parent_.reset();
  child->invalidateSceneTransform();
  child->setScene(nullptr);
  return child;
}

ObjectContainer3DPtr ObjectContainer3D::getChildAt(int index) const {
  if (index < 0 || index >= numChildren()) return nullptr;
  return children_[index];
}

bool ObjectContainer3D::contains(const ObjectContainer3DPtr& child) const {
  return std::find(children_.begin(), children_.end(), child) != children_.end();
}

// Only this object sends the event; descendants whose sceneVisible() changes with it send none.
void ObjectContainer3D::setVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  notify(Object3DEvent::VISIBLITY_UPDATED);
}

bool ObjectContainer3D::sceneVisible() const {
  for (const ObjectContainer3D* o = this; o; o = o->parent_.lock().get()) {
    if (!o->visible_) return false;
  }
  return true;
}

// Null means leaving the scene. A node whose scene is unchanged returns at once without walking
// its children. The children are switched before this object's event, so its listeners find them
// already in the new scene.
void ObjectContainer3D::setScene(const std::shared_ptr<Scene3D>& scene) {
  auto old = scene_.lock();
  if (old == scene) return;
  scene_ = scene;
  for (const auto& child : children_) child->setScene(scene);
  notify(Object3DEvent::SCENE_CHANGED);
}

// Without a parent nothing happens. The children stay attached, and the shared_ptr made for the
// argument keeps this object alive until removeChild() has returned.
void ObjectContainer3D::dispose() {
  if (auto p = parent()) p->removeChild(std::static_pointer_cast<ObjectContainer3D>(shared_from_this()));
}

// Writes the fields directly, so the target sends no position, rotation, scale or visibility
// event, only the scene transform one.
void ObjectContainer3D::copyTransformTo(ObjectContainer3D& o) const {
  o.x_ = x_, o.y_ = y_, o.z_ = z_, o.rx_ = rx_, o.ry_ = ry_, o.rz_ = rz_;
  o.sx_ = sx_, o.sy_ = sy_, o.sz_ = sz_;
  o.visible_ = visible_;
  o.name = name;
  o.mouseEnabled = mouseEnabled;
  o.mouseChildren = mouseChildren;
  o.extra = extra;
  o.invalidateTransform();
}

// The children are copied through the virtual clone(), so an override decides the type of its
// copy. The new root has no parent and no scene.
ObjectContainer3DPtr ObjectContainer3D::clone() const {
  auto c = std::make_shared<ObjectContainer3D>();
  copyTransformTo(*c);
  for (const auto& child : children_) c->addChild(child->clone());
  return c;
}

}  // namespace brindle::engine3d
