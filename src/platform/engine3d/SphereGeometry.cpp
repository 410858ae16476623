/*
 * Builds a sphere as a grid over longitude and latitude and describes its properties in the
 * ClassInfo. As with the other primitives, the shape is made with its poles on the y axis and
 * turned afterwards if `yUp` is false.
 */
#include "platform/engine3d/SphereGeometry.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/PrimitiveBuilder.h"

namespace brindle::engine3d {

const ClassInfo& SphereGeometry::staticClassInfo() {
  using C = SphereGeometry;
  static const ClassInfo info = ClassBuilder<C>("brindle.engine3d.SphereGeometry")
      .base<PrimitiveBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<C>(argOr(a, 0, 50.0), argOr(a, 1, 16), argOr(a, 2, 12), argOr(a, 3, true));
      })
      .property("radius", [](C& g) { return g.radius; }, rebuilding(&C::radius))
      .property("segmentsW", [](C& g) { return g.segmentsW; }, rebuilding(&C::segmentsW))
      .property("segmentsH", [](C& g) { return g.segmentsH; }, rebuilding(&C::segmentsH))
      .property("yUp", [](C& g) { return g.yUp; }, rebuilding(&C::yUp))
      .build();
  return info;
}

SphereGeometry::SphereGeometry(double radius, int segmentsW, int segmentsH, bool yUp)
    : radius(radius), segmentsW(segmentsW), segmentsH(segmentsH), yUp(yUp) {
  changed();
}

void SphereGeometry::validate() {
  finite("radius", radius);
  // With 2 segments around, the rings would fold into a flat sheet; with 1 from pole to pole, both
  // rows would be single points.
  segments("segmentsW", segmentsW, 3), segments("segmentsH", segmentsH, 2);
}

void SphereGeometry::build(std::vector<float>& positions, std::vector<float>& normals,
                           std::vector<float>& uvs, std::vector<uint32_t>& indices) {
  PrimitiveBuilder b(positions, normals, uvs, indices);
  b.grid(segmentsW, segmentsH, [&](double u, double v) {
    // v = 0 is the +y pole and v = 1 the -y pole; u starts at -x and passes +z at 0.25. The last
    // column repeats the first one's positions with texture coordinate 1, which closes the seam.
    // At each pole one triangle per segment collapses and is dropped by grid(): the default 16 x
    // 12 sphere has 221 vertices and 384 - 32 = 352 triangles.
    double theta = u * 2 * M_PI, phi = v * M_PI;
    double nx = -std::sin(phi) * std::cos(theta), ny = std::cos(phi), nz = std::sin(phi) * std::sin(theta);
    return PrimitiveBuilder::Vertex{static_cast<float>(nx * radius), static_cast<float>(ny * radius),
                                    static_cast<float>(nz * radius), static_cast<float>(nx),
                                    static_cast<float>(ny), static_cast<float>(nz)};
  });
  if (!yUp) b.yToZ();
}

}  // namespace brindle::engine3d
