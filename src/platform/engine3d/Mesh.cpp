/*
 * Pairs a geometry with a material and computes the box around it on demand. The box is cached
 * against the geometry's shape version, and an animator, when set, gets the last word on it. The
 * geometry pointer is never null, which bounds relies on.
 */
#include "platform/engine3d/Mesh.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/ParticleAnimator.h"

namespace brindle::engine3d {

const ClassInfo& Mesh::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Mesh>("brindle.engine3d.Mesh")
      .base<Entity>()
      .constructor<GeometryPtr, MaterialBasePtr>()
      .property("geometry", [](Mesh& m) { return m.geometry(); }, &Mesh::setGeometry)
      .property("material", [](Mesh& m) { return m.material(); }, &Mesh::setMaterial)
      .property("animator", [](Mesh& m) { return m.animator(); }, &Mesh::setAnimator)
      .field("castsShadows", &Mesh::castsShadows)
      .build();
  return info;
}

Mesh::Mesh(const GeometryPtr& geometry, const MaterialBasePtr& material) : material_(material) {
  setGeometry(geometry);
}

void Mesh::setGeometry(const GeometryPtr& g) {
  geometry_ = g ? g : std::make_shared<Geometry>();
  // Forgets the cached version, so that a new geometry whose version equals the old one's does not
  // inherit its box.
  boundsVersion_ = 0;
}

void Mesh::setAnimator(const std::shared_ptr<ParticleAnimator>& a) { animator_ = a; }

Bounds3D Mesh::bounds() {
  uint64_t v = geometry_->shapeVersion();
  if (v != boundsVersion_) {
    bounds_ = {};
    for (const auto& sub : geometry_->subGeometries()) {
      const auto& p = sub->positions();
      // Testing i + 2 avoids unsigned underflow on an empty array and skips an incomplete last
      // point: 7 floats give two points.
      for (size_t i = 0; i + 2 < p.size(); i += 3) bounds_.add(p[i], p[i + 1], p[i + 2]);
    }
    boundsVersion_ = v;
  }
  // The animator's answer is not cached, so it is asked again on each call.
  if (animator_) return animator_->bounds(bounds_);
  return bounds_;
}

// Children are cloned recursively, while the animator is not handed over here.
ObjectContainer3DPtr Mesh::clone() const {
  // A clone shares the geometry and the material, as instances of one model do.
  auto m = std::make_shared<Mesh>(geometry_, material_);
  copyTransformTo(*m);
  m->castsShadows = castsShadows;
  for (const auto& child : children()) m->addChild(child->clone());
  return m;
}

void Mesh::dispose() {
  ObjectContainer3D::dispose();
  animator_.reset();
}

}  // namespace brindle::engine3d
