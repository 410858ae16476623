/*
 * Carries a hit from the entity's own space into scene space and describes the class in its
 * ClassInfo. The local fields are stored as they were at the pick, while scenePosition() and
 * sceneNormal() are worked out on each call from the entity's transforms, so their results follow
 * an entity that has moved since.
 */
#include "platform/engine3d/PickingCollisionVO.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

namespace {

// Wraps a getter so that each read makes a new Vector3D; changing that one leaves the collision as
// it was.
template <class F>
auto vec(F f) {
  return [f](PickingCollisionVO& p) { return std::make_shared<Vector3D>(f(p)); };
}

}  // namespace

const ClassInfo& PickingCollisionVO::staticClassInfo() {
  using P = PickingCollisionVO;
  static const ClassInfo info = ClassBuilder<P>("brindle.engine3d.PickingCollisionVO")
      .constructor<EntityPtr>()
      .field("entity", &P::entity)
      .property("localPosition", vec([](P& p) { return p.localPosition; }))
      .property("localNormal", vec([](P& p) { return p.localNormal; }))
      .property("localRayPosition", vec([](P& p) { return p.localRayPosition; }))
      .property("localRayDirection", vec([](P& p) { return p.localRayDirection; }))
      .property("scenePosition", vec([](P& p) { return p.scenePosition(); }))
      .property("sceneNormal", vec([](P& p) { return p.sceneNormal(); }))
      .field("uv", &P::uv)
      .field("index", &P::index)
      .field("subGeometryIndex", &P::subGeometryIndex)
      .field("rayEntryDistance", &P::rayEntryDistance)
      .field("rayOriginIsInsideBounds", &P::rayOriginIsInsideBounds)
      .build();
  return info;
}

Vector3D PickingCollisionVO::scenePosition() const {
  return entity ? entity->sceneTransform().transformVector(localPosition) : localPosition;
}

Vector3D PickingCollisionVO::sceneNormal() const {
  if (!entity) return localNormal;
  // Normals go through the inverse transpose, so that scaled objects keep them perpendicular.
  Matrix3D m = entity->inverseSceneTransform();
  m.transpose();
  // With x scaled by 2, the normal (1, 1, 0) becomes (0.5, 1, 0), still perpendicular to the
  // stretched surface direction (2, -1, 0). Its length has changed, hence normalize().
  Vector3D n = m.deltaTransformVector(localNormal);
  n.normalize();
  return n;
}

}  // namespace brindle::engine3d
