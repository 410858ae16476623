/*
 * Appends grids and discs to the caller's arrays and can turn the result upright. grid() does the
 * main work: it samples the surface function row by row, then joins neighbouring samples into
 * triangles. disc() is a grid whose texture coordinates are rewritten afterwards.
 */
#include "platform/engine3d/PrimitiveBuilder.h"

#include <cmath>

namespace brindle::engine3d {

void PrimitiveBuilder::grid(int segU, int segV, const std::function<Vertex(double, double)>& at,
                            double u0, double v0, double u1, double v1) {
  // Vertices already in the arrays shift the new indices: after a 1 x 1 grid, which has 4
  // vertices, the next grid starts at 4.
  uint32_t base = static_cast<uint32_t>(p_.size() / 3);
  for (int j = 0; j <= segV; ++j) {
    for (int i = 0; i <= segU; ++i) {
      // Both segment counts divide here and so have to be at least 1.
      double u = static_cast<double>(i) / segU, v = static_cast<double>(j) / segV;
      Vertex x = at(u, v);
      p_.insert(p_.end(), {x.x, x.y, x.z});
      n_.insert(n_.end(), {x.nx, x.ny, x.nz});
      t_.insert(t_.end(), {static_cast<float>(u0 + (u1 - u0) * u), static_cast<float>(v0 + (v1 - v0) * v)});
    }
  }
  // Rows are segU + 1 vertices long: with segU = 2 and base 0, index(1, 1) is 1 * 3 + 1 = 4.
  auto index = [&](int i, int j) { return base + static_cast<uint32_t>(j * (segU + 1) + i); };
  auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
    const float* pa = &p_[a * 3];
    const float* pb = &p_[b * 3];
    const float* pc = &p_[c * 3];
    float ux = pb[0] - pa[0], uy = pb[1] - pa[1], uz = pb[2] - pa[2];
    float vx = pc[0] - pa[0], vy = pc[1] - pa[1], vz = pc[2] - pa[2];
    float fx = uy * vz - uz * vy, fy = uz * vx - ux * vz, fz = ux * vy - uy * vx;
    // The cross product's length is twice the area, so triangles are left out when that is below
    // 1e-6.
    if (fx * fx + fy * fy + fz * fz < 1e-12f) return;  // degenerate at a pole
    float nx = n_[a * 3] + n_[b * 3] + n_[c * 3];
    float ny = n_[a * 3 + 1] + n_[b * 3 + 1] + n_[c * 3 + 1];
    float nz = n_[a * 3 + 2] + n_[b * 3 + 2] + n_[c * 3 + 2];
    // The face normal of a clockwise triangle points along the vertex normals.
    if (fx * nx + fy * ny + fz * nz < 0) std::swap(b, c);
    i_.insert(i_.end(), {a, b, c});
  };
  for (int j = 0; j < segV; ++j) {
    for (int i = 0; i < segU; ++i) {
      emit(index(i, j), index(i + 1, j), index(i + 1, j + 1));
      emit(index(i, j), index(i + 1, j + 1), index(i, j + 1));
    }
  }
}

void PrimitiveBuilder::disc(double radius, double y, bool up, int segments) {
  float ny = up ? 1.0f : -1.0f;
  grid(segments, 1, [&](double u, double v) {
    double a = u * 2 * M_PI, r = radius * v;
    return Vertex{static_cast<float>(r * std::cos(a)), static_cast<float>(y),
                  static_cast<float>(r * std::sin(a)), 0, ny, 0};
  });
  // The disc's texture coordinates map it into the unit square.
  size_t count = static_cast<size_t>((segments + 1) * 2);
  // Only the vertices just added are rewritten; 8 segments give 18 of them. The coordinates come
  // from x and z, so this has to happen before yToZ(). A point at x = radius gets 0.5 + 0.5 = 1.
  for (size_t k = t_.size() - count * 2, vi = p_.size() / 3 - count; k < t_.size(); k += 2, ++vi) {
    t_[k] = static_cast<float>(0.5 + p_[vi * 3] / (2 * radius));
    t_[k + 1] = static_cast<float>(0.5 + p_[vi * 3 + 2] / (2 * radius));
  }
}

// Maps (x, y, z) to (x, z, -y) for positions and normals alike. This is a rotation, not a
// mirroring, so the winding stays valid and the indices need no change.
void PrimitiveBuilder::yToZ() {
  for (std::vector<float>* a : {&p_, &n_}) {
    for (size_t k = 0; k + 2 < a->size(); k += 3) {
      float y = (*a)[k + 1], z = (*a)[k + 2];
      (*a)[k + 1] = z;
      (*a)[k + 2] = -y;
    }
  }
}

}  // namespace brindle::engine3d
