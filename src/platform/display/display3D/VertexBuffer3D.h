#pragma once

#include <cstdint>
#include <vector>

#include "core/Bytes.h"
#include "platform/display/display3D/Resource3D.h"

namespace brindle::display3D {

// Vertex data on the GPU: `numVertices` vertices of `data32PerVertex` 32-bit values each
// (floats, or four bytes for a "bytes4" attribute). Made by Context3D::createVertexBuffer.
class VertexBuffer3D : public Resource3D {
  BRINDLE_OBJECT
 public:
  ~VertexBuffer3D() override { releaseOnDestruction(); }
  VertexBuffer3D(Context3D& context, int numVertices, int data32PerVertex, bool dynamic);

  int numVertices() const { return numVertices_; }
  int data32PerVertex() const { return data32PerVertex_; }
  unsigned glName() const { return buffer_; }

  // Writes vertices `startVertex` .. `startVertex + count - 1` from `data`, which holds
  // `count * data32PerVertex` values; past the buffer's end is an error.
  void uploadFromFloats(const float* data, int startVertex, int count);
  // The same from numbers (what a script's array holds); too few values is an error.
  void uploadFromVector(const std::vector<double>& data, int startVertex, int count);
  // The same from bytes (32-bit little-endian values) starting at `byteOffset`.
  void uploadFromByteArray(const Bytes& bytes, int64_t byteOffset, int startVertex, int count);

 protected:
  void releaseGL() override;
  const char* kind() const override { return "VertexBuffer3D"; }

 private:
  void checkRange(const char* operation, int startVertex, int count) const;
  void write(const void* data, int startVertex, int count);

  int numVertices_, data32PerVertex_;
  unsigned buffer_ = 0;
};

using VertexBuffer3DPtr = std::shared_ptr<VertexBuffer3D>;

}  // namespace brindle::display3D
