/*
 * Builds a tube, cylinder or cone from up to three pieces: a side grid whose radius changes evenly
 * with height, and a disc for each closed end. The pieces are made along the y axis and turned
 * together at the end if z is wanted. A change to any property has the whole shape rebuilt.
 */
#include "platform/engine3d/CylinderGeometry.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/PrimitiveBuilder.h"

namespace brindle::engine3d {

const ClassInfo& CylinderGeometry::staticClassInfo() {
  using C = CylinderGeometry;
  static const ClassInfo info = ClassBuilder<C>("brindle.engine3d.CylinderGeometry")
      .base<PrimitiveBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<C>(argOr(a, 0, 50.0), argOr(a, 1, 50.0), argOr(a, 2, 100.0), argOr(a, 3, 16),
                                   argOr(a, 4, 1), argOr(a, 5, true), argOr(a, 6, true), argOr(a, 7, true),
                                   argOr(a, 8, true));
      })
      .property("topRadius", [](C& g) { return g.topRadius; }, rebuilding(&C::topRadius))
      .property("bottomRadius", [](C& g) { return g.bottomRadius; }, rebuilding(&C::bottomRadius))
      .property("height", [](C& g) { return g.height; }, rebuilding(&C::height))
      .property("segmentsW", [](C& g) { return g.segmentsW; }, rebuilding(&C::segmentsW))
      .property("segmentsH", [](C& g) { return g.segmentsH; }, rebuilding(&C::segmentsH))
      .property("topClosed", [](C& g) { return g.topClosed; }, rebuilding(&C::topClosed))
      .property("bottomClosed", [](C& g) { return g.bottomClosed; }, rebuilding(&C::bottomClosed))
      .property("surfaceClosed", [](C& g) { return g.surfaceClosed; }, rebuilding(&C::surfaceClosed))
      .property("yUp", [](C& g) { return g.yUp; }, rebuilding(&C::yUp))
      .build();
  return info;
}

CylinderGeometry::CylinderGeometry(double topRadius, double bottomRadius, double height,
                                   int segmentsW, int segmentsH, bool topClosed, bool bottomClosed,
                                   bool surfaceClosed, bool yUp)
    : topRadius(topRadius), bottomRadius(bottomRadius), height(height), segmentsW(segmentsW),
      segmentsH(segmentsH), topClosed(topClosed), bottomClosed(bottomClosed),
      surfaceClosed(surfaceClosed), yUp(yUp) {
  // Comes after every field is set, as the shape is made from them.
  changed();
}

void CylinderGeometry::validate() {
  finite("topRadius", topRadius), finite("bottomRadius", bottomRadius), finite("height", height);
  // Around the axis it takes at least 3 segments to enclose any space.
  segments("segmentsW", segmentsW, 3), segments("segmentsH", segmentsH);
}

void CylinderGeometry::build(std::vector<float>& positions, std::vector<float>& normals,
                             std::vector<float>& uvs, std::vector<uint32_t>& indices) {
  PrimitiveBuilder b(positions, normals, uvs, indices);
  // How far the side normals tilt upwards. A bottom radius of 50, top radius of 0 and height of
  // 100 give 0.5, so a normal is (1, 0.5) divided by 1.118, about 0.894 outwards and 0.447 up. A
  // height of 0 would divide by zero, so the slope is then 0.
  double slope = height > 0 ? (bottomRadius - topRadius) / height : 0;
  if (surfaceClosed) {
    b.grid(segmentsW, segmentsH, [&](double u, double v) {
      // v runs from the top down, so the radius starts at `topRadius`. u = 0 and u = 1 are the
      // same angle: the texture's two side edges meet there.
      double a = u * 2 * M_PI, r = topRadius + (bottomRadius - topRadius) * v;
      double y = height / 2 - v * height;
      double nx = std::cos(a), nz = std::sin(a), ny = slope;
      double len = std::sqrt(1 + ny * ny);
      return PrimitiveBuilder::Vertex{static_cast<float>(r * nx), static_cast<float>(y),
                                      static_cast<float>(r * nz), static_cast<float>(nx / len),
                                      static_cast<float>(ny / len), static_cast<float>(nz / len)};
    });
  }
  // An end with no radius gets no disc, as all its triangles would have no area; this is the case
  // at a cone's tip.
  if (topClosed && topRadius > 0) b.disc(topRadius, height / 2, true, segmentsW);
  if (bottomClosed && bottomRadius > 0) b.disc(bottomRadius, -height / 2, false, segmentsW);
  // Has to come last, so that the side and both discs are turned alike.
  if (!yUp) b.yToZ();
}

}  // namespace brindle::engine3d
