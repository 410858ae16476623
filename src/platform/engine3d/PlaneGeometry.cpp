/*
 * Builds a flat rectangle as one grid, or two back to back, and describes its properties in the
 * ClassInfo. The shape is laid out in the xz plane first and turned upright at the end if `yUp` is
 * false, so the grid code knows a single orientation. PrimitiveBuilder takes care of the indices
 * and the winding.
 */
#include "platform/engine3d/PlaneGeometry.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/PrimitiveBuilder.h"

namespace brindle::engine3d {

const ClassInfo& PlaneGeometry::staticClassInfo() {
  using C = PlaneGeometry;
  static const ClassInfo info = ClassBuilder<C>("brindle.engine3d.PlaneGeometry")
      .base<PrimitiveBase>()
      .constructor([](Args a) -> ObjectPtr {
        // These fallbacks repeat the defaults of the constructor's declaration and have to change
        // together with them.
        return std::make_shared<C>(argOr(a, 0, 100.0), argOr(a, 1, 100.0), argOr(a, 2, 1), argOr(a, 3, 1),
                                   argOr(a, 4, true), argOr(a, 5, false));
      })
      .property("width", [](C& g) { return g.width; }, rebuilding(&C::width))
      .property("height", [](C& g) { return g.height; }, rebuilding(&C::height))
      .property("segmentsW", [](C& g) { return g.segmentsW; }, rebuilding(&C::segmentsW))
      .property("segmentsH", [](C& g) { return g.segmentsH; }, rebuilding(&C::segmentsH))
      .property("yUp", [](C& g) { return g.yUp; }, rebuilding(&C::yUp))
      .property("doubleSided", [](C& g) { return g.doubleSided; }, rebuilding(&C::doubleSided))
      .build();
  return info;
}

PlaneGeometry::PlaneGeometry(double width, double height, int segmentsW, int segmentsH, bool yUp,
                             bool doubleSided)
    : width(width), height(height), segmentsW(segmentsW), segmentsH(segmentsH), yUp(yUp),
      doubleSided(doubleSided) {
  // Called from this body, where the members are set and virtual calls reach this class's
  // validate() and build(); in a base constructor neither would hold.
  changed();
}

void PlaneGeometry::validate() {
  finite("width", width), finite("height", height);
  segments("segmentsW", segmentsW), segments("segmentsH", segmentsH);
}

void PlaneGeometry::build(std::vector<float>& positions, std::vector<float>& normals,
                          std::vector<float>& uvs, std::vector<uint32_t>& indices) {
  PrimitiveBuilder b(positions, normals, uvs, indices);
  // Built facing +y: u along +x, v along -z (the far edge at the top of the texture).
  b.grid(segmentsW, segmentsH, [&](double u, double v) {
    return PrimitiveBuilder::Vertex{static_cast<float>((u - 0.5) * width), 0,
                                    static_cast<float>((0.5 - v) * height), 0, 1, 0};
  });
  // The back needs its own vertices because its normals are opposite. Its x runs the other way, so
  // the texture is not mirrored when seen from behind. With 1 x 1 segments this makes 8 vertices
  // and 4 triangles.
  if (doubleSided) {
    b.grid(segmentsW, segmentsH, [&](double u, double v) {
      return PrimitiveBuilder::Vertex{static_cast<float>((0.5 - u) * width), 0,
                                      static_cast<float>((0.5 - v) * height), 0, -1, 0};
    });
  }
  // Comes last, so that both faces are turned.
  if (!yUp) b.yToZ();
}

}  // namespace brindle::engine3d
