/*
 * Holds the vertex arrays and triangles of one drawable part and derives from them what the
 * renderer needs. The update methods, setData() and the scaling methods change the source arrays
 * and end in changed(), which raises the version and marks the derived data as stale. Nothing is
 * computed at that point: normals(), uvs() and interleaved() fill in their data when read, from
 * const methods, which is why those members are mutable. Normals are either given by the caller
 * and kept, or computed and thrown away with each change; normalsGiven_ tells the two apart.
 */
#include "platform/engine3d/SubGeometry.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

namespace {

// Converts into a new vector, so when a check fails the caller's old array is still whole. `what`
// names the calling method in the message.
std::vector<float> floats(const std::vector<double>& in, size_t multiple, const char* what) {
  if (in.size() % multiple != 0) {
    throw Error(std::string(what) + ": the number of values must be a multiple of " +
                std::to_string(multiple));
  }
  std::vector<float> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (!std::isfinite(in[i])) throw Error(std::string(what) + ": finite values expected");
    out[i] = static_cast<float>(in[i]);
  }
  return out;
}

}  // namespace

const ClassInfo& SubGeometry::staticClassInfo() {
  using S = SubGeometry;
  // The data properties hand out copies as doubles; altering one has no effect until it goes back
  // through its update method. vertexNormalData and UVData read through normals() and uvs(), so
  // they include computed normals and the zero fill.
  static const ClassInfo info = ClassBuilder<S>("brindle.engine3d.SubGeometry")
      .constructor<>()
      .method("updateVertexData", &S::updateVertexData)
      .method("updateVertexNormalData", &S::updateVertexNormalData)
      .method("updateUVData", &S::updateUVData)
      .method("updateIndexData", &S::updateIndexData)
      .property("numVertices", &S::numVertices)
      .property("numTriangles", &S::numTriangles)
      .property("vertexData", [](S& s) { return std::vector<double>(s.positions().begin(), s.positions().end()); })
      .property("vertexNormalData", [](S& s) { return std::vector<double>(s.normals().begin(), s.normals().end()); })
      .property("UVData", [](S& s) { return std::vector<double>(s.uvs().begin(), s.uvs().end()); })
      .property("indexData", [](S& s) { return std::vector<double>(s.indices().begin(), s.indices().end()); })
      .method("scale", &S::scale)
      .method("scaleUV", &S::scaleUV)
      .method("clone", &S::clone)
      .method("dispose", &S::dispose)
      .build();
  return info;
}

// Has to follow every write to the source arrays, or interleaved() would go on returning the old
// vertices. Given normals survive it; computed ones depend on positions and indices and are marked
// stale.
void SubGeometry::changed() {
  ++version_;
  interleavedValid_ = false;
  if (!normalsGiven_) normalsValid_ = false;
}

// Runs from interleaved() and not from the setters, so that vertices and indices can be set in
// either order.
void SubGeometry::checkIndices() const {
  size_t n = positions_.size() / 3;
  for (uint32_t i : indices_) {
    if (i >= n) {
      throw Error("index " + std::to_string(i) + " is past the " + std::to_string(n) + " vertices");
    }
  }
}

void SubGeometry::updateVertexData(const std::vector<double>& positions) {
  positions_ = floats(positions, 3, "updateVertexData");
  // Given normals belong to the old vertices. With the same count they are kept; going from 4
  // vertices (12 floats) to 3 (9 floats) drops them in favour of computed ones.
  if (normalsGiven_ && normals_.size() != positions_.size()) normalsGiven_ = false;
  changed();
}

void SubGeometry::updateVertexNormalData(const std::vector<double>& normals) {
  normals_ = floats(normals, 3, "updateVertexNormalData");
  // An empty array is the way back to computed normals.
  normalsGiven_ = !normals_.empty();
  normalsValid_ = normalsGiven_;
  changed();
}

void SubGeometry::updateUVData(const std::vector<double>& uvs) {
  uvs_ = floats(uvs, 2, "updateUVData");
  changed();
}

void SubGeometry::updateIndexData(const std::vector<double>& indices) {
  if (indices.size() % 3 != 0) {
    throw Error("updateIndexData: the number of indices must be a multiple of 3");
  }
  std::vector<uint32_t> out(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    double d = indices[i];
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    // The upper bound is exclusive: 4294967294 is the largest index accepted.
    if (!(d >= 0 && d < 4294967295.0) || d != std::floor(d)) {
      throw Error("updateIndexData: indices must be whole numbers from 0");
    }
    out[i] = static_cast<uint32_t>(d);
  }
  indices_ = std::move(out);
  changed();
}

void SubGeometry::setData(std::vector<float> positions, std::vector<float> normals,
                          std::vector<float> uvs, std::vector<uint32_t> indices) {
  positions_ = std::move(positions);
  normals_ = std::move(normals);
  uvs_ = std::move(uvs);
  indices_ = std::move(indices);
  // Normals count as given only if there is one for each vertex; an empty or differently sized
  // array means they are computed.
  normalsGiven_ = normals_.size() == positions_.size() && !normals_.empty();
  normalsValid_ = normalsGiven_;
  changed();
}

const std::vector<float>& SubGeometry::normals() const {
  if (normalsValid_ && normals_.size() == positions_.size()) return normals_;
  // Each vertex gets the area-weighted average of the faces around it.
  normals_.assign(positions_.size(), 0.0f);
  size_t n = positions_.size() / 3;
  for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
    uint32_t a = indices_[t], b = indices_[t + 1], c = indices_[t + 2];
    // Normals may be read before checkIndices() has run, so a triangle pointing past the vertices
    // is skipped here instead of being read out of bounds.
    if (a >= n || b >= n || c >= n) continue;
    const float* pa = &positions_[a * 3];
    const float* pb = &positions_[b * 3];
    const float* pc = &positions_[c * 3];
    float ux = pb[0] - pa[0], uy = pb[1] - pa[1], uz = pb[2] - pa[2];
    float vx = pc[0] - pa[0], vy = pc[1] - pa[1], vz = pc[2] - pa[2];
    // Left-handed space, triangles wound clockwise as seen from their front.
    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // The cross product is left unnormalised: its length is twice the triangle's area, which gives
    // larger faces more weight. For a (0,0,0), b (0,1,0) and c (1,0,0) it is (0,0,-1), facing -z.
    for (uint32_t i : {a, b, c}) {
      normals_[i * 3] += nx, normals_[i * 3 + 1] += ny, normals_[i * 3 + 2] += nz;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    float* v = &normals_[i * 3];
    float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vertex in no triangle, or only in triangles without area, keeps a zero normal; dividing
    // would give NaN.
    if (len > 0) v[0] /= len, v[1] /= len, v[2] /= len;
  }
  normalsValid_ = true;
  return normals_;
}

const std::vector<float>& SubGeometry::uvs() const {
  // Two floats for every three of positions: 12 position floats are 4 vertices and want 8. Only a
  // shorter array is padded; a longer one stays as it is.
  size_t want = positions_.size() / 3 * 2;
  if (uvs_.size() < want) uvs_.resize(want, 0.0f);
  return uvs_;
}

const std::vector<float>& SubGeometry::interleaved() const {
  if (interleavedValid_) return interleaved_;
  // Comes first, so bad indices raise the error while interleavedValid_ is still false, and the
  // next call raises it again.
  checkIndices();
  const auto& n = normals();
  const auto& t = uvs();
  size_t count = positions_.size() / 3;
  interleaved_.resize(count * 8);
  for (size_t i = 0; i < count; ++i) {
    float* o = &interleaved_[i * 8];
    o[0] = positions_[i * 3], o[1] = positions_[i * 3 + 1], o[2] = positions_[i * 3 + 2];
    o[3] = n[i * 3], o[4] = n[i * 3 + 1], o[5] = n[i * 3 + 2];
    o[6] = t[i * 2], o[7] = t[i * 2 + 1];
  }
  interleavedValid_ = true;
  return interleaved_;
}

void SubGeometry::scale(double s) {
  for (float& v : positions_) v = static_cast<float>(v * s);
  changed();
}

void SubGeometry::scaleUV(double su, double sv) {
  uvs();
  for (size_t i = 0; i + 1 < uvs_.size(); i += 2) {
    uvs_[i] = static_cast<float>(uvs_[i] * su);
    uvs_[i + 1] = static_cast<float>(uvs_[i + 1] * sv);
  }
  changed();
}

std::shared_ptr<SubGeometry> SubGeometry::clone() const {
  auto c = std::make_shared<SubGeometry>();
  // Computed normals are left out, so that the copy computes its own and keeps following its
  // positions. Passing them would make them count as given.
  c->setData(positions_, normalsGiven_ ? normals_ : std::vector<float>{}, uvs_, indices_);
  return c;
}

// The version stays the same, since no data has changed.
void SubGeometry::dispose() { gpu.reset(); }

}  // namespace brindle::engine3d
