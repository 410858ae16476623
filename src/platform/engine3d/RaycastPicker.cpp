/*
 * Casts a ray into a scene and reports the hit nearest to its origin. getViewCollision() turns a
 * pixel into a scene-space ray and passes it to getSceneCollision(), which walks the tree from the
 * scene's root and gives each pickable entity to testEntity(). That one works in the entity's own
 * space, so the results are compared by distance in scene space. `findClosestCollision` chooses
 * between testing triangles and stopping at the bounds.
 */
#include "platform/engine3d/RaycastPicker.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/View3D.h"

namespace brindle::engine3d {

const ClassInfo& RaycastPicker::staticClassInfo() {
  using R = RaycastPicker;
  static const ClassInfo info = ClassBuilder<R>("brindle.engine3d.RaycastPicker")
      .base<display::EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr { return std::make_shared<R>(argOr(a, 0, true)); })
      .field("findClosestCollision", &R::findClosestCollision)
      .method("getViewCollision", [](R& r, Args a) -> Value {
        auto view = arg<std::shared_ptr<View3D>>(a, 2);
        if (!view) throw Error("getViewCollision: a View3D expected");
        // The call is virtual, so on a ShaderPicker the override runs.
        return r.getViewCollision(arg<double>(a, 0), arg<double>(a, 1), *view);
      })
      .method("getSceneCollision", [](R& r, Args a) -> Value {
        auto p = arg<std::shared_ptr<Vector3D>>(a, 0);
        auto d = arg<std::shared_ptr<Vector3D>>(a, 1);
        auto s = arg<Scene3DPtr>(a, 2);
        if (!p || !d || !s) throw Error("getSceneCollision: a position, a direction and a scene expected");
        return r.getSceneCollision(*p, *d, *s);
      })
      .method("setIgnoreList", [](R& r, Args a) {
        // The new list replaces the old one; null entries are dropped.
        r.ignored.clear();
        for (const auto& o : arg<std::vector<ObjectContainer3DPtr>>(a, 0)) {
          if (o) r.ignored.push_back(o);
        }
      })
      .build();
  return info;
}

PickingCollisionVOPtr RaycastPicker::getViewCollision(double x, double y, View3D& view) {
  if (!view.scene() || !view.camera()) return nullptr;
  double w = view.viewWidth(), h = view.viewHeight();
  if (w <= 0 || h <= 0) return nullptr;
  // Pixels count downwards from the top left, view coordinates upwards from the centre: in an 800
  // x 600 view, pixel (600, 150) becomes (0.5, 0.5).
  double nx = x / w * 2 - 1, ny = 1 - y / h * 2;
  const auto& camera = view.camera();
  Vector3D origin = camera->scenePosition();
  Vector3D direction = camera->getRay(nx, ny, 1);
  return getSceneCollision(origin, direction, *view.scene());
}

// Moves the ray into the entity's space, tries the bounds and then, if asked to, the triangles.
// `out` is already partly written when the triangles are missed, so it may be read only after a
// return of true.
bool RaycastPicker::testEntity(Entity& entity, const Vector3D& position, const Vector3D& direction,
                               bool triangles, PickingCollisionVO& out) {
  Matrix3D inverse = entity.inverseSceneTransform();
  Vector3D o = inverse.transformVector(position);
  // The direction is not normalised again, so a parameter along the local ray means the same along
  // the scene ray. In an entity scaled by 2, a unit direction becomes 0.5 long; parameter 10
  // covers 5 local units, which are 10 in the scene.
  Vector3D d = inverse.deltaTransformVector(direction);
  double boxT = 0;
  if (!entity.rayHitsBounds(o, d, boxT)) return false;
  out.localRayPosition = o;
  out.localRayDirection = d;
  Bounds3D b = entity.bounds();
  out.rayOriginIsInsideBounds = o.x >= b.min[0] && o.x <= b.max[0] && o.y >= b.min[1] && o.y <= b.max[1] &&
                                o.z >= b.min[2] && o.z <= b.max[2];
  auto* mesh = dynamic_cast<Mesh*>(&entity);
  bool animated = mesh && mesh->animator();
  // Entities that are not meshes, and meshes with an animator, are settled by their bounds even
  // when triangles are asked for. The hit then has no normal or texture coordinates of its own,
  // and its index is -1.
  if (!triangles || !mesh || animated) {
    out.localPosition = Vector3D(o.x + d.x * boxT, o.y + d.y * boxT, o.z + d.z * boxT);
    out.rayEntryDistance = boxT;
    out.index = -1;
    return true;
  }
  // Möller and Trumbore's test on every triangle; the nearest in front of the origin wins.
  double best = INFINITY;
  const auto& subs = mesh->geometry()->subGeometries();
  for (size_t s = 0; s < subs.size(); ++s) {
    const auto& p = subs[s]->positions();
    const auto& idx = subs[s]->indices();
    const auto& uvs = subs[s]->uvs();
    size_t n = p.size() / 3;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
      uint32_t ia = idx[t], ib = idx[t + 1], ic = idx[t + 2];
      if (ia >= n || ib >= n || ic >= n) continue;
      double ax = p[ia * 3], ay = p[ia * 3 + 1], az = p[ia * 3 + 2];
      double e1x = p[ib * 3] - ax, e1y = p[ib * 3 + 1] - ay, e1z = p[ib * 3 + 2] - az;
      double e2x = p[ic * 3] - ax, e2y = p[ic * 3 + 1] - ay, e2z = p[ic * 3 + 2] - az;
      double px = d.y * e2z - d.z * e2y, py = d.z * e2x - d.x * e2z, pz = d.x * e2y - d.y * e2x;
      double det = e1x * px + e1y * py + e1z * pz;
      // The ray runs parallel to the triangle's plane, or the triangle has no area; dividing by
      // det would be meaningless.
      if (std::fabs(det) < 1e-12) continue;
      // Only faces turned towards the ray count, unless the material draws both sides.
      bool bothSides = mesh->material() && mesh->material()->bothSides;
      // det is the negated dot product of the ray direction and the face normal, so it is positive
      // when the ray meets the front and negative when it comes from behind.
      if (det < 0 && !bothSides) continue;
      double inv = 1 / det;
      double tx = o.x - ax, ty = o.y - ay, tz = o.z - az;
      // u and v are the weights of the second and third corners; the point lies inside when
      // neither is negative and their sum is at most 1.
      double u = (tx * px + ty * py + tz * pz) * inv;
      if (u < 0 || u > 1) continue;
      double qx = ty * e1z - tz * e1y, qy = tz * e1x - tx * e1z, qz = tx * e1y - ty * e1x;
      double v = (d.x * qx + d.y * qy + d.z * qz) * inv;
      if (v < 0 || u + v > 1) continue;
      double dist = (e2x * qx + e2y * qy + e2z * qz) * inv;
      // Drops hits behind the origin. Of two equally near triangles, the earlier one stays.
      if (dist < 0 || dist >= best) continue;
      best = dist;
      out.localPosition = Vector3D(o.x + d.x * dist, o.y + d.y * dist, o.z + d.z * dist);
      // The face normal of a clockwise triangle points out of its front.
      Vector3D normal(e1y * e2z - e1z * e2y, e1z * e2x - e1x * e2z, e1x * e2y - e1y * e2x);
      normal.normalize();
      // A face hit from behind reports the normal on the side the ray came from.
      if (det < 0) normal.scaleBy(-1);
      out.localNormal = normal;
      double w = 1 - u - v;
      // Blends the corners' texture coordinates by the same weights: u = 0.25 and v = 0.25 leave
      // 0.5 for the first corner.
      out.uv = std::make_shared<display::Point>(w * uvs[ia * 2] + u * uvs[ib * 2] + v * uvs[ic * 2],
                                                w * uvs[ia * 2 + 1] + u * uvs[ib * 2 + 1] + v * uvs[ic * 2 + 1]);
      // The offset into the index list, not the triangle's ordinal: the third triangle gives 6.
      out.index = static_cast<int>(t);
      out.subGeometryIndex = static_cast<int>(s);
      out.rayEntryDistance = dist;
    }
  }
  return std::isfinite(best);
}

PickingCollisionVOPtr RaycastPicker::getSceneCollision(const Vector3D& position, const Vector3D& direction,
                                                       Scene3D& scene) {
  Vector3D dir = direction;
  // With a unit direction, the parameters testEntity() reports are scene distances.
  if (dir.normalize() == 0) throw Error("getSceneCollision: the direction has length 0");
  PickingCollisionVOPtr best;
  double bestDistance = INFINITY;
  // Depth first; a container that does not let its children be picked stops the walk.
  std::vector<ObjectContainer3D*> stack{scene.root().get()};
  while (!stack.empty()) {
    ObjectContainer3D* node = stack.back();
    stack.pop_back();
    // An invisible or ignored node is dropped before its children are pushed, so its whole subtree
    // is left out.
    if (!node->visible()) continue;
    bool skip = std::any_of(ignored.begin(), ignored.end(), [&](const auto& o) { return o.get() == node; });
    if (skip) continue;
    // Independent of the node's own `mouseEnabled`: a node that cannot be picked may still have
    // children that can, and the reverse.
    if (node->mouseChildren) {
      for (const auto& child : node->children()) stack.push_back(child.get());
    }
    auto* entity = dynamic_cast<Entity*>(node);
    if (!entity || !entity->mouseEnabled) continue;
    PickingCollisionVO hit(std::static_pointer_cast<Entity>(entity->shared_from_this()));
    if (!testEntity(*entity, position, dir, findClosestCollision, hit)) continue;
    // The distance along the scene-space ray, so that entities of different scales compare.
    double distance = Vector3D::distance(position, hit.scenePosition());
    if (distance < bestDistance) {
      bestDistance = distance;
      hit.rayEntryDistance = distance;
      // `hit` lives only for this pass of the loop, so the best one so far is kept as a copy.
      best = std::make_shared<PickingCollisionVO>(hit);
    }
  }
  return best;
}

}  // namespace brindle::engine3d
