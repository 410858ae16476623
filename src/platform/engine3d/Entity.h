#pragma once

#include "platform/engine3d/ObjectContainer3D.h"

namespace brindle::engine3d {

// An axis-aligned box in an object's own space; empty until a point is added.
struct Bounds3D {
  double min[3] = {0, 0, 0}, max[3] = {-1, -1, -1};
  bool empty() const { return max[0] < min[0]; }
  void add(double x, double y, double z);
};

// A scene object that is drawn or lights what is drawn: it has bounds in its own space and
// takes part in picking when `mouseEnabled`.
class Entity : public ObjectContainer3D {
  BRINDLE_OBJECT
 public:
  Entity* asEntity() override { return this; }
  // The box around what the entity draws, in its own space; empty for what draws nothing.
  virtual Bounds3D bounds() { return {}; }
  // Whether the ray (in the entity's space) hits the box; the distance along it in `t`.
  bool rayHitsBounds(const Vector3D& origin, const Vector3D& direction, double& t);
  // The triangles of the entity for picking: positions, indices and texture coordinates of
  // each part; entities without triangles return false.
  virtual bool pickingTriangles(std::vector<std::pair<const class SubGeometry*, int>>& parts) {
    (void)parts;
    return false;
  }
  // The entity's kind for walks over every entity of a frame, cheaper than a cast.
  virtual class Mesh* asMesh() { return nullptr; }
  virtual class LightBase* asLight() { return nullptr; }
  virtual class SkyBox* asSkyBox() { return nullptr; }
  // Picked by the shader picker through ray tests as well: the object's own wish.
  bool shaderPickingDetails = false;
};

using EntityPtr = std::shared_ptr<Entity>;

}  // namespace brindle::engine3d
