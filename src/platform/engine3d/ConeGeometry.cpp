/*
 * Registers the cone on top of the cylinder, which does the building. `radius` has no field of its
 * own: it reads and writes `bottomRadius`, so the two properties agree whichever one is set.
 */
#include "platform/engine3d/ConeGeometry.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& ConeGeometry::staticClassInfo() {
  using C = ConeGeometry;
  static const ClassInfo info = ClassBuilder<C>("brindle.engine3d.ConeGeometry")
      .base<CylinderGeometry>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<C>(argOr(a, 0, 50.0), argOr(a, 1, 100.0), argOr(a, 2, 16), argOr(a, 3, 1),
                                   argOr(a, 4, true), argOr(a, 5, true));
      })
      .property("radius", [](C& g) { return g.bottomRadius; }, rebuilding(&C::bottomRadius))
      .build();
  return info;
}

}  // namespace brindle::engine3d
