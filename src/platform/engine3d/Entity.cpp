/*
 * Grows axis-aligned boxes point by point and tests rays against them. A box counts as empty while
 * its x maximum lies below its x minimum, and both the growing and the ray test check this first.
 */
#include "platform/engine3d/Entity.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

void Bounds3D::add(double x, double y, double z) {
  if (empty()) {
    // The first point replaces the inverted starting values, which would otherwise stay in the box
    // as if they were points.
    min[0] = max[0] = x, min[1] = max[1] = y, min[2] = max[2] = z;
    return;
  }
  min[0] = std::min(min[0], x), max[0] = std::max(max[0], x);
  min[1] = std::min(min[1], y), max[1] = std::max(max[1], y);
  min[2] = std::min(min[2], z), max[2] = std::max(max[2], z);
}

const ClassInfo& Entity::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Entity>("brindle.engine3d.Entity")
      .base<ObjectContainer3D>()
      .property("minX", [](Entity& e) { return e.bounds().min[0]; })
      .property("minY", [](Entity& e) { return e.bounds().min[1]; })
      .property("minZ", [](Entity& e) { return e.bounds().min[2]; })
      .property("maxX", [](Entity& e) { return e.bounds().max[0]; })
      .property("maxY", [](Entity& e) { return e.bounds().max[1]; })
      .property("maxZ", [](Entity& e) { return e.bounds().max[2]; })
      .field("shaderPickingDetails", &Entity::shaderPickingDetails)
      .build();
  return info;
}

bool Entity::rayHitsBounds(const Vector3D& origin, const Vector3D& direction, double& t) {
  Bounds3D b = bounds();
  if (b.empty()) return false;
  double o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
  // The ray is inside the box for t between tmin and tmax; each axis narrows that range, and a
  // crossed range means a miss.
  double tmin = -INFINITY, tmax = INFINITY;
  for (int i = 0; i < 3; ++i) {
    // A ray parallel to this pair of planes would divide by almost zero; it can only hit if it
    // starts between them.
    if (std::fabs(d[i]) < 1e-12) {
      if (o[i] < b.min[i] || o[i] > b.max[i]) return false;
      continue;
    }
    double t1 = (b.min[i] - o[i]) / d[i], t2 = (b.max[i] - o[i]) / d[i];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1), tmax = std::min(tmax, t2);
    if (tmin > tmax) return false;
  }
  // The whole box lies behind the origin.
  if (tmax < 0) return false;
  // From inside the box the distance is 0. With origin z -5, direction z 1 and a box from -1 to 1,
  // t is 4, counted in lengths of the direction vector.
  t = tmin < 0 ? 0 : tmin;
  return true;
}

}  // namespace brindle::engine3d
