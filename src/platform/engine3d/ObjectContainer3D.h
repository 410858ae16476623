#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/events/EventDispatcher.h"
#include "platform/display/geom/Matrix3D.h"
#include "platform/display/geom/Vector3D.h"

namespace brindle::engine3d {

class Scene3D;
class ObjectContainer3D;
using ObjectContainer3DPtr = std::shared_ptr<ObjectContainer3D>;
using display::Matrix3D;
using display::Vector3D;

// A node of a 3D scene: a transform (position, rotation in degrees about X, then Y, then Z,
// and scale) relative to its parent, and children. The space is left-handed: x right, y up,
// z away from the viewer. Scene transforms are computed when asked for and kept until the
// node or an ancestor moves.
class ObjectContainer3D : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  ObjectContainer3D() = default;
  ~ObjectContainer3D() override;

  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }
  void setX(double v);
  void setY(double v);
  void setZ(double v);
  double rotationX() const { return rx_; }
  double rotationY() const { return ry_; }
  double rotationZ() const { return rz_; }
  void setRotationX(double v);
  void setRotationY(double v);
  void setRotationZ(double v);
  double scaleX() const { return sx_; }
  double scaleY() const { return sy_; }
  double scaleZ() const { return sz_; }
  void setScaleX(double v);
  void setScaleY(double v);
  void setScaleZ(double v);

  Vector3D position() const { return Vector3D(x_, y_, z_); }
  void setPosition(const Vector3D& p);
  void moveTo(double x, double y, double z);
  // Along a direction of the parent's space, or of this object's own axes.
  void translate(const Vector3D& axis, double distance);
  void translateLocal(const Vector3D& axis, double distance);
  void moveForward(double d) { translateLocal(Vector3D(0, 0, 1), d); }
  void moveBackward(double d) { translateLocal(Vector3D(0, 0, 1), -d); }
  void moveLeft(double d) { translateLocal(Vector3D(1, 0, 0), -d); }
  void moveRight(double d) { translateLocal(Vector3D(1, 0, 0), d); }
  void moveUp(double d) { translateLocal(Vector3D(0, 1, 0), d); }
  void moveDown(double d) { translateLocal(Vector3D(0, 1, 0), -d); }
  // Turns about an axis of this object's own space.
  void rotate(const Vector3D& axis, double degrees);
  void pitch(double degrees) { rotate(Vector3D(1, 0, 0), degrees); }
  void yaw(double degrees) { rotate(Vector3D(0, 1, 0), degrees); }
  void roll(double degrees) { rotate(Vector3D(0, 0, 1), degrees); }
  void rotateTo(double ax, double ay, double az);
  void scale(double factor);
  // Turns the object so that its z axis points at `target` (in the parent's space), with its
  // y axis as close to `upAxis` (default +y) as it can be.
  void lookAt(const Vector3D& target, const Vector3D* upAxis = nullptr);

  // The transform from this object's space to its parent's.
  Matrix3D transform() const;
  // Rotation and scale without shear are kept; shear is lost.
  void setTransform(const Matrix3D& m);
  // From this object's space to the scene's.
  const Matrix3D& sceneTransform() const;
  const Matrix3D& inverseSceneTransform() const;
  // The matrix that turns normals into the scene's space (the inverse transpose of the scene
  // transform's 3x3 part), as three columns of four floats; kept until the object moves.
  const std::array<float, 12>& normalMatrix() const;
  // Counts the changes of the scene transform (this object's or an ancestor's).
  uint64_t transformVersion() const { return transformVersion_; }
  Vector3D scenePosition() const { return sceneTransform().position(); }
  // Unit vectors of the object's own axes in its parent's space.
  Vector3D forwardVector() const;
  Vector3D rightVector() const;
  Vector3D upVector() const;

  // Children.
  ObjectContainer3DPtr addChild(const ObjectContainer3DPtr& child);
  ObjectContainer3DPtr removeChild(const ObjectContainer3DPtr& child);
  ObjectContainer3DPtr removeChildAt(int index);
  ObjectContainer3DPtr getChildAt(int index) const;
  int numChildren() const { return static_cast<int>(children_.size()); }
  bool contains(const ObjectContainer3DPtr& child) const;
  const std::vector<ObjectContainer3DPtr>& children() const { return children_; }
  ObjectContainer3DPtr parent() const { return parent_.lock(); }
  std::shared_ptr<Scene3D> scene() const { return scene_.lock(); }
  // Whether this object and every ancestor is visible.
  bool visible() const { return visible_; }
  void setVisible(bool v);
  bool sceneVisible() const;

  // Takes the object out of its parent and disposes what it owns.
  virtual void dispose();
  virtual ObjectContainer3DPtr clone() const;

  std::string name;
  bool mouseEnabled = false;
  bool mouseChildren = true;
  Value extra;

  // Joins or leaves a scene: this object and its subtree.
  virtual void setScene(const std::shared_ptr<Scene3D>& scene);
  // The node is a scene's root: it has a scene but stands for it.
  void setParentInternal(const ObjectContainer3DPtr& parent) { parent_ = parent; }
  // This object as an entity, or null: cheaper than a cast on walks over the whole scene.
  virtual class Entity* asEntity() { return nullptr; }
  // Called when the scene transform of this object changed (the subtree is told too).
  virtual void onSceneTransformChanged() {}

 protected:
  void copyTransformTo(ObjectContainer3D& other) const;
  void invalidateTransform();
  void notify(const char* type);

 private:
  void invalidateSceneTransform();
  double x_ = 0, y_ = 0, z_ = 0;
  double rx_ = 0, ry_ = 0, rz_ = 0;
  double sx_ = 1, sy_ = 1, sz_ = 1;
  bool visible_ = true;
  mutable Matrix3D sceneTransform_;
  mutable bool sceneTransformValid_ = false;
  mutable Matrix3D inverseSceneTransform_;
  mutable bool inverseValid_ = false;
  uint64_t transformVersion_ = 0;
  mutable std::array<float, 12> normal_{};
  mutable uint64_t normalVersion_ = 0;
  mutable bool normalValid_ = false;
  std::vector<ObjectContainer3DPtr> children_;
  std::weak_ptr<ObjectContainer3D> parent_;
  std::weak_ptr<Scene3D> scene_;
};

}  // namespace brindle::engine3d
