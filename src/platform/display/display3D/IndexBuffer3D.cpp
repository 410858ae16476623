/*
 * Keeps a list of 16-bit indices twice, in an OpenGL element buffer and in the memory copy
 * `shadow_`. The upload methods check the range and the source first, turn the input into 16-bit
 * values, and then pass through `write`, which changes both copies and the cached maximum
 * `maxAll_` together. `maxIndex` answers from memory, so a draw can be checked without reading
 * back from the GPU.
 */
#include "platform/display/display3D/IndexBuffer3D.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "platform/display/display3D/TypedMethod.h"
#include "core/Error.h"
#include "platform/display/display3D/Context3D.h"
#include "platform/display/display3D/GLDevice.h"

namespace brindle::display3D {

const ClassInfo& IndexBuffer3D::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<IndexBuffer3D>("brindle.display3D.IndexBuffer3D")
          .base<Resource3D>()
          .method("uploadFromVector",
                  typedMethod<IndexBuffer3D>([](IndexBuffer3D& b, const std::vector<double>& data, int start, int count) {
                    b.uploadFromVector(data, start, count);
                  }))
          .method("uploadFromByteArray",
                  typedMethod<IndexBuffer3D>([](IndexBuffer3D& b, const BytesPtr& bytes, int64_t offset, int start, int count) {
                    // The native method takes a reference, so a null pointer has to be refused
                    // before it is dereferenced.
                    if (!bytes) throw Error("IndexBuffer3D.uploadFromByteArray: no byte array");
                    b.uploadFromByteArray(*bytes, offset, start, count);
                  }))
          .property("numIndices", [](IndexBuffer3D& b) { return b.numIndices(); })
          .build();
  return info;
}

// The buffer is filled from the zeroed `shadow_`, so both copies agree from the start and the
// initial `maxAll_` of 0 is already right. Each index takes two bytes: 300 indices allocate and
// count 600.
IndexBuffer3D::IndexBuffer3D(Context3D& context, int numIndices, bool dynamic)
    : Resource3D(context), shadow_(static_cast<size_t>(numIndices), 0) {
  GLDevice& device = context.device("createIndexBuffer");
  const GLFunctions& gl = device.gl();
  // The element buffer binding belongs to the bound vertex array: leave the context's alone.
  gl.BindVertexArray(0);
  // Binding vertex array 0 went past the context, so what it remembers as bound can no longer be
  // relied on.
  context.invalidateBindings();
  gl.GenBuffers(1, &buffer_);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_);
  gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(numIndices) * 2, shadow_.data(),
                dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  device.check("createIndexBuffer");
  setGpuMemory(static_cast<int64_t>(numIndices) * 2);
}

// Reached through `dispose` or the context's own disposal. Zeroing the name makes a repeated call
// harmless.
void IndexBuffer3D::releaseGL() {
  const GLFunctions& gl = GLDevice::current()->gl();
  if (buffer_) gl.DeleteBuffers(1, &buffer_);
  buffer_ = 0;
}

// Throws when the buffer has been disposed or when the range leaves it. The sum is taken in 64
// bits, so a large start plus a large count cannot wrap round and pass. With 6 indices, start 4
// and count 2 pass, while count 3 fails, naming indices 4 to 6.
void IndexBuffer3D::checkRange(const char* operation, int startOffset, int count) const {
  owner(operation);
  if (startOffset < 0 || count < 0 || static_cast<int64_t>(startOffset) + count > numIndices()) {
    throw Error(std::string(operation) + ": indices " + std::to_string(startOffset) + " to " +
                std::to_string(static_cast<int64_t>(startOffset) + count - 1) + " are outside the buffer's " +
                std::to_string(numIndices()));
  }
}

// Expects a range that `checkRange` has passed, because nothing is checked again here. An empty
// upload still needs a live buffer and context, but changes nothing.
void IndexBuffer3D::write(const uint16_t* data, int startOffset, int count) {
  GLDevice& device = owner("upload").device("upload");
  if (count == 0) return;
  std::copy(data, data + count, shadow_.begin() + startOffset);
  // The whole copy is scanned, not just the new part, because the upload may have overwritten the
  // former maximum.
  maxAll_ = shadow_.empty() ? 0 : *std::max_element(shadow_.begin(), shadow_.end());
  const GLFunctions& gl = device.gl();
  // The element buffer belongs to the bound vertex array; unbind it so no draw state changes.
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_);
  gl.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(startOffset) * 2, static_cast<GLsizeiptr>(count) * 2,
                   data);
  device.check("IndexBuffer3D upload");
  owner("upload").invalidateBindings();
}

void IndexBuffer3D::uploadFromIndices(const uint16_t* data, int startOffset, int count) {
  checkRange("IndexBuffer3D.uploadFromVector", startOffset, count);
  write(data, startOffset, count);
}

void IndexBuffer3D::uploadFromVector(const std::vector<double>& data, int startOffset, int count) {
  const char* op = "IndexBuffer3D.uploadFromVector";
  checkRange(op, startOffset, count);
  if (data.size() < static_cast<size_t>(count)) {
    throw Error(std::string(op) + ": " + std::to_string(count) + " indices asked, the vector holds " +
                std::to_string(data.size()));
  }
  // Converted into a temporary first, so that a bad number halfway through leaves the buffer as it
  // was.
  std::vector<uint16_t> values(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    double d = data[static_cast<size_t>(i)];
    // The negated range test also catches NaN, which fails both comparisons. It must come before
    // the cast to int, which is undefined for values an int cannot hold. 2.5 passes the range but
    // differs from its cast, 2, and is refused.
    if (!(d >= 0 && d <= 65535) || d != static_cast<int>(d)) {
      throw Error(std::string(op) + ": index " + std::to_string(i) + " is not a whole number in 0..65535");
    }
    values[static_cast<size_t>(i)] = static_cast<uint16_t>(d);
  }
  write(values.data(), startOffset, count);
}

void IndexBuffer3D::uploadFromByteArray(const Bytes& bytes, int64_t byteOffset, int startOffset, int count) {
  const char* op = "IndexBuffer3D.uploadFromByteArray";
  checkRange(op, startOffset, count);
  int64_t size = static_cast<int64_t>(bytes.data().size());
  int64_t needed = static_cast<int64_t>(count) * 2;
  // Comparing what remains after the offset avoids adding to a huge offset, which could overflow.
  if (byteOffset < 0 || byteOffset > size || size - byteOffset < needed) {
    throw Error(std::string(op) + ": " + std::to_string(count) + " indices need " + std::to_string(needed) +
                " bytes from offset " + std::to_string(byteOffset) + ", the byte array holds " + std::to_string(size));
  }
  std::vector<uint16_t> values(static_cast<size_t>(count));
  const uint8_t* p = bytes.data().data() + byteOffset;
  // Joined byte by byte, so the result depends neither on the machine's byte order nor on the
  // offset being even: 0x34, 0x12 gives 0x1234.
  for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  write(values.data(), startOffset, count);
}

// Returns -1 for an empty range, which is below any real index. The caller must keep the range
// inside the buffer, since it is not checked. A range covering the whole buffer takes the cached
// maximum; a part is scanned on each call.
int IndexBuffer3D::maxIndex(int first, int count) const {
  if (count <= 0) return -1;
  if (first == 0 && count == numIndices()) return maxAll_;
  return *std::max_element(shadow_.begin() + first, shadow_.begin() + first + count);
}

}  // namespace brindle::display3D
