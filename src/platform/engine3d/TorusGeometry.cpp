/*
 * Builds a torus by bending a flat grid twice: one grid direction runs around the ring, the other
 * around the tube. The constructor and the script properties only store values; validate() checks
 * them and build() turns them into vertices, with the shape first made around the y axis and
 * turned afterwards if needed.
 */
#include "platform/engine3d/TorusGeometry.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/PrimitiveBuilder.h"

namespace brindle::engine3d {

const ClassInfo& TorusGeometry::staticClassInfo() {
  using C = TorusGeometry;
  static const ClassInfo info = ClassBuilder<C>("brindle.engine3d.TorusGeometry")
      .base<PrimitiveBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<C>(argOr(a, 0, 50.0), argOr(a, 1, 50.0), argOr(a, 2, 16), argOr(a, 3, 8),
                                   argOr(a, 4, true));
      })
      .property("radius", [](C& g) { return g.radius; }, rebuilding(&C::radius))
      .property("tubeRadius", [](C& g) { return g.tubeRadius; }, rebuilding(&C::tubeRadius))
      .property("segmentsR", [](C& g) { return g.segmentsR; }, rebuilding(&C::segmentsR))
      .property("segmentsT", [](C& g) { return g.segmentsT; }, rebuilding(&C::segmentsT))
      .property("yUp", [](C& g) { return g.yUp; }, rebuilding(&C::yUp))
      .build();
  return info;
}

TorusGeometry::TorusGeometry(double radius, double tubeRadius, int segmentsR, int segmentsT, bool yUp)
    : radius(radius), tubeRadius(tubeRadius), segmentsR(segmentsR), segmentsT(segmentsT), yUp(yUp) {
  // Comes after the fields are set, because validate() and build() read them.
  changed();
}

void TorusGeometry::validate() {
  finite("radius", radius), finite("tubeRadius", tubeRadius);
  segments("segmentsR", segmentsR, 3), segments("segmentsT", segmentsT, 3);
}

void TorusGeometry::build(std::vector<float>& positions, std::vector<float>& normals,
                          std::vector<float>& uvs, std::vector<uint32_t>& indices) {
  PrimitiveBuilder b(positions, normals, uvs, indices);
  b.grid(segmentsR, segmentsT, [&](double u, double v) {
    // a is the angle around the ring and t the angle around the tube. With radius 50 and
    // tubeRadius 10, u = 0.25 and v = 0 give (0, 0, 60), the outer edge; u = 0 and v = 0.25 give
    // (50, 10, 0), the top of the tube.
    double a = u * 2 * M_PI, t = v * 2 * M_PI;
    // Already of length 1, so it serves both as the normal and as the direction from the tube's
    // centre (cx, 0, cz) to the surface.
    double nx = std::cos(t) * std::cos(a), ny = std::sin(t), nz = std::cos(t) * std::sin(a);
    double cx = radius * std::cos(a), cz = radius * std::sin(a);
    return PrimitiveBuilder::Vertex{static_cast<float>(cx + nx * tubeRadius), static_cast<float>(ny * tubeRadius),
                                    static_cast<float>(cz + nz * tubeRadius), static_cast<float>(nx),
                                    static_cast<float>(ny), static_cast<float>(nz)};
  });
  // Has to come after the grid, since it turns the vertices already built.
  if (!yUp) b.yToZ();
}

}  // namespace brindle::engine3d
