/*
 * Builds a box out of six flat grids, one per face. Faces share no vertices, because each needs
 * its own normal and its own texture area at the edges. The constructor and the property setters
 * store a value and then have the shape rebuilt; `validate` checks the numbers and `build` writes
 * the vertex data.
 */
#include "platform/engine3d/CubeGeometry.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/PrimitiveBuilder.h"

namespace brindle::engine3d {


const ClassInfo& CubeGeometry::staticClassInfo() {
  using C = CubeGeometry;
  static const ClassInfo info = ClassBuilder<C>("brindle.engine3d.CubeGeometry")
      .base<PrimitiveBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<C>(argOr(a, 0, 100.0), argOr(a, 1, 100.0), argOr(a, 2, 100.0), argOr(a, 3, 1),
                                   argOr(a, 4, 1), argOr(a, 5, 1), argOr(a, 6, true));
      })
      .property("width", [](C& g) { return g.width; }, rebuilding(&C::width))
      .property("height", [](C& g) { return g.height; }, rebuilding(&C::height))
      .property("depth", [](C& g) { return g.depth; }, rebuilding(&C::depth))
      .property("segmentsW", [](C& g) { return g.segmentsW; }, rebuilding(&C::segmentsW))
      .property("segmentsH", [](C& g) { return g.segmentsH; }, rebuilding(&C::segmentsH))
      .property("segmentsD", [](C& g) { return g.segmentsD; }, rebuilding(&C::segmentsD))
      .property("tile6", [](C& g) { return g.tile6; }, rebuilding(&C::tile6))
      .build();
  return info;
}

CubeGeometry::CubeGeometry(double width, double height, double depth, int segmentsW,
                           int segmentsH, int segmentsD, bool tile6)
    : width(width), height(height), depth(depth), segmentsW(segmentsW), segmentsH(segmentsH),
      segmentsD(segmentsD), tile6(tile6) {
  // Called in the body, once all the fields hold their values, since the shape is made from them.
  changed();
}

void CubeGeometry::validate() {
  finite("width", width), finite("height", height), finite("depth", depth);
  segments("segmentsW", segmentsW), segments("segmentsH", segmentsH), segments("segmentsD", segmentsD);
}

void CubeGeometry::build(std::vector<float>& positions, std::vector<float>& normals,
                         std::vector<float>& uvs, std::vector<uint32_t>& indices) {
  PrimitiveBuilder b(positions, normals, uvs, indices);
  // Half sizes, as the box is centred on the origin: a width of 100 runs from -50 to 50.
  float hw = static_cast<float>(width / 2), hh = static_cast<float>(height / 2),
        hd = static_cast<float>(depth / 2);
  using V = PrimitiveBuilder::Vertex;
  // Gives a face its texture rectangle. With `tile6`, column 1 of row 1 is u from 1/3 to 2/3 and v
  // from 1/2 to 1; without it, every face gets 0 to 1.
  auto cell = [&](int column, int row, double& u0, double& v0, double& u1, double& v1) {
    if (!tile6) {
      u0 = v0 = 0, u1 = v1 = 1;
      return;
    }
    u0 = column / 3.0, u1 = (column + 1) / 3.0, v0 = row / 2.0, v1 = (row + 1) / 2.0;
  };
  double u0, v0, u1, v1;
  // Each face: u runs left to right and v top to bottom as seen from outside.
  cell(0, 0, u0, v0, u1, v1);  // front, facing -z
  b.grid(segmentsW, segmentsH, [&](double u, double v) {
    return V{static_cast<float>(-hw + u * width), static_cast<float>(hh - v * height), -hd, 0, 0, -1};
  }, u0, v0, u1, v1);
  cell(1, 0, u0, v0, u1, v1);  // back, facing +z
  // From behind, +x is on the left, so u starts at `hw` and runs down to `-hw`.
  b.grid(segmentsW, segmentsH, [&](double u, double v) {
    return V{static_cast<float>(hw - u * width), static_cast<float>(hh - v * height), hd, 0, 0, 1};
  }, u0, v0, u1, v1);
  cell(2, 0, u0, v0, u1, v1);  // top, facing +y
  // v starts at the back edge and ends at the front one, so the bottom of this picture meets the
  // top of the front face.
  b.grid(segmentsW, segmentsD, [&](double u, double v) {
    return V{static_cast<float>(-hw + u * width), hh, static_cast<float>(hd - v * depth), 0, 1, 0};
  }, u0, v0, u1, v1);
  cell(0, 1, u0, v0, u1, v1);  // bottom, facing -y
  // Here v starts at the front edge, the reverse of the top face, because the view is from below.
  b.grid(segmentsW, segmentsD, [&](double u, double v) {
    return V{static_cast<float>(-hw + u * width), -hh, static_cast<float>(-hd + v * depth), 0, -1, 0};
  }, u0, v0, u1, v1);
  cell(1, 1, u0, v0, u1, v1);  // left, facing -x
  // Side faces run along the depth, hence `segmentsD` across. On this one u ends at the front
  // edge; on the right face it starts there.
  b.grid(segmentsD, segmentsH, [&](double u, double v) {
    return V{-hw, static_cast<float>(hh - v * height), static_cast<float>(hd - u * depth), -1, 0, 0};
  }, u0, v0, u1, v1);
  cell(2, 1, u0, v0, u1, v1);  // right, facing +x
  b.grid(segmentsD, segmentsH, [&](double u, double v) {
    return V{hw, static_cast<float>(hh - v * height), static_cast<float>(-hd + u * depth), 1, 0, 0};
  }, u0, v0, u1, v1);
}

}  // namespace brindle::engine3d
