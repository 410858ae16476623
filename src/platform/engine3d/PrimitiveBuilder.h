#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace brindle::engine3d {

// Fills vertex and index arrays for the primitives: grids over a parametric surface, with
// every triangle wound clockwise as seen from the side its normals point to.
class PrimitiveBuilder {
 public:
  struct Vertex {
    float x, y, z, nx, ny, nz;
  };
  PrimitiveBuilder(std::vector<float>& positions, std::vector<float>& normals,
                   std::vector<float>& uvs, std::vector<uint32_t>& indices)
      : p_(positions), n_(normals), t_(uvs), i_(indices) {}

  // A (segU + 1) x (segV + 1) grid; `at(u, v)` gives the vertex at parameters 0..1 and the
  // texture coordinates run from (u0, v0) to (u1, v1).
  void grid(int segU, int segV, const std::function<Vertex(double u, double v)>& at,
            double u0 = 0, double v0 = 0, double u1 = 1, double v1 = 1);
  // A fan-free disc as a grid from the centre out: `radius` in the plane y = `y`, facing
  // up (+y) or down.
  void disc(double radius, double y, bool up, int segments);
  // Turns everything built so far by 90 degrees about x, so that +y becomes -z.
  void yToZ();

 private:
  std::vector<float>& p_;
  std::vector<float>& n_;
  std::vector<float>& t_;
  std::vector<uint32_t>& i_;
};

}  // namespace brindle::engine3d
