#pragma once

#include "platform/engine3d/Entity.h"
#include "platform/engine3d/Geometry.h"
#include "platform/engine3d/MaterialBase.h"

namespace brindle::engine3d {

class ParticleAnimator;

// A geometry drawn with a material. With a particle animator, the geometry's parts are the
// particles and the animator moves them.
class Mesh : public Entity {
  BRINDLE_OBJECT
 public:
  Mesh* asMesh() override { return this; }
  explicit Mesh(const GeometryPtr& geometry = nullptr, const MaterialBasePtr& material = nullptr);

  const GeometryPtr& geometry() const { return geometry_; }
  void setGeometry(const GeometryPtr& g);
  const MaterialBasePtr& material() const { return material_; }
  void setMaterial(const MaterialBasePtr& m) { material_ = m; }
  const std::shared_ptr<ParticleAnimator>& animator() const { return animator_; }
  void setAnimator(const std::shared_ptr<ParticleAnimator>& a);

  Bounds3D bounds() override;
  bool castsShadows = true;

  ObjectContainer3DPtr clone() const override;
  void dispose() override;

 private:
  GeometryPtr geometry_;
  MaterialBasePtr material_;
  std::shared_ptr<ParticleAnimator> animator_;
  Bounds3D bounds_;
  uint64_t boundsVersion_ = 0;
};

using MeshPtr = std::shared_ptr<Mesh>;

}  // namespace brindle::engine3d
