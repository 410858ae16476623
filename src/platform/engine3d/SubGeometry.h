#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Object.h"

namespace brindle::engine3d {

struct GpuGeometry;

// One drawable part of a geometry: positions (x, y, z), normals, texture coordinates (u, v)
// and triangles as indices into them. Missing normals are computed from the triangles; missing
// texture coordinates are zero. Changing any of them uploads them again at the next draw.
class SubGeometry : public Object {
  BRINDLE_OBJECT
 public:
  SubGeometry() = default;

  // Each checks its data (multiples of 3 or 2, indices inside the vertices) and raises a
  // clear error for data that cannot be drawn.
  void updateVertexData(const std::vector<double>& positions);
  void updateVertexNormalData(const std::vector<double>& normals);
  void updateUVData(const std::vector<double>& uvs);
  void updateIndexData(const std::vector<double>& indices);
  // The same from the host, without the checks the scripts' versions make twice.
  void setData(std::vector<float> positions, std::vector<float> normals, std::vector<float> uvs,
               std::vector<uint32_t> indices);

  int numVertices() const { return static_cast<int>(positions_.size() / 3); }
  int numTriangles() const { return static_cast<int>(indices_.size() / 3); }
  const std::vector<float>& positions() const { return positions_; }
  const std::vector<float>& normals() const;
  const std::vector<float>& uvs() const;
  const std::vector<uint32_t>& indices() const { return indices_; }
  // Interleaved x y z nx ny nz u v, as the renderer uploads them.
  const std::vector<float>& interleaved() const;
  // Counts up on every change, so that uploads know when they are stale.
  uint64_t version() const { return version_; }

  void scale(double s);
  void scaleUV(double su, double sv);
  std::shared_ptr<SubGeometry> clone() const;
  // Releases the GPU copy; the data stays.
  void dispose();

  // The renderer's copy on the GPU: made at the first draw, remade when stale or when the
  // context changed.
  std::shared_ptr<GpuGeometry> gpu;

 private:
  void changed();
  void checkIndices() const;
  std::vector<float> positions_;
  mutable std::vector<float> normals_;
  mutable std::vector<float> uvs_;
  std::vector<uint32_t> indices_;
  mutable std::vector<float> interleaved_;
  mutable bool interleavedValid_ = false;
  mutable bool normalsValid_ = false;
  bool normalsGiven_ = false;
  uint64_t version_ = 1;
};

using SubGeometryPtr = std::shared_ptr<SubGeometry>;

}  // namespace brindle::engine3d
