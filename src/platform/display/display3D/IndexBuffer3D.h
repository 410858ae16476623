#pragma once

#include <cstdint>
#include <vector>

#include "core/Bytes.h"
#include "platform/display/display3D/Resource3D.h"

namespace brindle::display3D {

// Triangle indices on the GPU: `numIndices` 16-bit vertex numbers. A copy stays in memory so
// that a draw can be checked against the vertex buffers it reads (an index past their end
// is an error, never a read outside them). Made by Context3D::createIndexBuffer.
class IndexBuffer3D : public Resource3D {
  BRINDLE_OBJECT
 public:
  ~IndexBuffer3D() override { releaseOnDestruction(); }
  IndexBuffer3D(Context3D& context, int numIndices, bool dynamic);

  int numIndices() const { return static_cast<int>(shadow_.size()); }
  unsigned glName() const { return buffer_; }

  // Writes indices `startOffset` .. `startOffset + count - 1`; past the end is an error.
  void uploadFromIndices(const uint16_t* data, int startOffset, int count);
  // From numbers, each 0..65535.
  void uploadFromVector(const std::vector<double>& data, int startOffset, int count);
  // From bytes: 16-bit little-endian values starting at `byteOffset`.
  void uploadFromByteArray(const Bytes& bytes, int64_t byteOffset, int startOffset, int count);

  // The largest index among `first` .. `first + count - 1`.
  int maxIndex(int first, int count) const;

 protected:
  void releaseGL() override;
  const char* kind() const override { return "IndexBuffer3D"; }

 private:
  void checkRange(const char* operation, int startOffset, int count) const;
  void write(const uint16_t* data, int startOffset, int count);

  std::vector<uint16_t> shadow_;
  int maxAll_ = 0;
  unsigned buffer_ = 0;
};

using IndexBuffer3DPtr = std::shared_ptr<IndexBuffer3D>;

}  // namespace brindle::display3D
