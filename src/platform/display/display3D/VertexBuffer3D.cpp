/*
 * Allocates a fixed-size OpenGL array buffer and fills ranges of it from floats, script numbers or
 * raw bytes. The constructor reserves the storage without contents, and the upload methods then
 * check the owner, the vertex range and, where the source knows its length, the amount of data.
 * All of them end in write, which turns vertex positions into byte offsets and sends the data.
 * Sizes are computed in 64 bits, at 4 bytes for each value.
 */
#include "platform/display/display3D/VertexBuffer3D.h"

#include <cstring>
#include <limits>

#include "core/ClassBuilder.h"
#include "platform/display/display3D/TypedMethod.h"
#include "core/Error.h"
#include "platform/display/display3D/Context3D.h"
#include "platform/display/display3D/GLDevice.h"

namespace brindle::display3D {

const ClassInfo& VertexBuffer3D::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<VertexBuffer3D>("brindle.display3D.VertexBuffer3D")
          .base<Resource3D>()
          .method("uploadFromVector",
                  typedMethod<VertexBuffer3D>([](VertexBuffer3D& b, const std::vector<double>& data, int start, int count) {
                    b.uploadFromVector(data, start, count);
                  }))
          .method("uploadFromByteArray",
                  typedMethod<VertexBuffer3D>([](VertexBuffer3D& b, const BytesPtr& bytes, int64_t offset, int start, int count) {
                    // The method below takes a reference, so a null pointer has to be refused
                    // before it is dereferenced.
                    if (!bytes) throw Error("VertexBuffer3D.uploadFromByteArray: no byte array");
                    b.uploadFromByteArray(*bytes, offset, start, count);
                  }))
          .property("numVertices", [](VertexBuffer3D& b) { return b.numVertices(); })
          .property("data32PerVertex", [](VertexBuffer3D& b) { return b.data32PerVertex(); })
          .build();
  return info;
}

VertexBuffer3D::VertexBuffer3D(Context3D& context, int numVertices, int data32PerVertex, bool dynamic)
    : Resource3D(context), numVertices_(numVertices), data32PerVertex_(data32PerVertex) {
  GLDevice& device = context.device("createVertexBuffer");
  const GLFunctions& gl = device.gl();
  // Widening the first factor makes the whole product 64-bit; 1000 vertices of 5 values come to
  // 20000 bytes.
  int64_t bytes = static_cast<int64_t>(numVertices) * data32PerVertex * 4;
  gl.GenBuffers(1, &buffer_);
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer_);
  // A null source reserves the storage but leaves its contents undefined until an upload writes
  // them.
  gl.BufferData(GL_ARRAY_BUFFER, bytes, nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  device.check("createVertexBuffer");
  setGpuMemory(bytes);
}

void VertexBuffer3D::releaseGL() {
  const GLFunctions& gl = GLDevice::current()->gl();
  if (buffer_) gl.DeleteBuffers(1, &buffer_);
  // Zero marks the buffer as gone, so a second call deletes nothing.
  buffer_ = 0;
}

void VertexBuffer3D::checkRange(const char* operation, int startVertex, int count) const {
  // The sum is widened so that two large ints cannot wrap past the test. With 4 vertices, start 2
  // and count 2 pass (4 is not above 4), while start 3 and count 2 give 5 and throw. A count of 0
  // passes even at start 4.
  if (startVertex < 0 || count < 0 || static_cast<int64_t>(startVertex) + count > numVertices_) {
    throw Error(std::string(operation) + ": vertices " + std::to_string(startVertex) + " to " +
                std::to_string(static_cast<int64_t>(startVertex) + count - 1) + " are outside the buffer's " +
                std::to_string(numVertices_));
  }
}

void VertexBuffer3D::write(const void* data, int startVertex, int count) {
  GLDevice& device = owner("upload").device("upload");
  // The owner and device are looked up first, so even an empty upload goes through those calls.
  if (count == 0) return;
  const GLFunctions& gl = device.gl();
  gl.BindBuffer(GL_ARRAY_BUFFER, buffer_);
  int64_t stride = static_cast<int64_t>(data32PerVertex_) * 4;
  // At 5 values per vertex the stride is 20 bytes, so 3 vertices from vertex 2 write 60 bytes at
  // offset 40.
  gl.BufferSubData(GL_ARRAY_BUFFER, startVertex * stride, count * stride, data);
  device.check("VertexBuffer3D upload");
}

// A bare pointer carries no length, so only the vertex range can be checked; the caller must
// supply enough floats.
void VertexBuffer3D::uploadFromFloats(const float* data, int startVertex, int count) {
  owner("VertexBuffer3D.uploadFromVector");
  checkRange("VertexBuffer3D.uploadFromVector", startVertex, count);
  write(data, startVertex, count);
}

void VertexBuffer3D::uploadFromVector(const std::vector<double>& data, int startVertex, int count) {
  const char* op = "VertexBuffer3D.uploadFromVector";
  owner(op);
  checkRange(op, startVertex, count);
  // The cast of count is sound only because checkRange has already refused negative counts.
  size_t needed = static_cast<size_t>(count) * data32PerVertex_;
  if (data.size() < needed) {
    throw Error(std::string(op) + ": " + std::to_string(count) + " vertices need " + std::to_string(needed) +
                " values, the vector holds " + std::to_string(data.size()));
  }
  // The GPU gets 32-bit floats, so the doubles are narrowed into a temporary copy. Values beyond
  // those needed are ignored.
  std::vector<float> floats(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(needed));
  write(floats.data(), startVertex, count);
}

void VertexBuffer3D::uploadFromByteArray(const Bytes& bytes, int64_t byteOffset, int startVertex, int count) {
  const char* op = "VertexBuffer3D.uploadFromByteArray";
  owner(op);
  checkRange(op, startVertex, count);
  int64_t needed = static_cast<int64_t>(count) * data32PerVertex_ * 4;
  int64_t size = static_cast<int64_t>(bytes.data().size());
  // Once the offset is known to lie within the array, subtracting it cannot overflow, as adding
  // needed to a huge offset could. With 100 bytes and 60 needed, offset 40 passes and 41 throws.
  if (byteOffset < 0 || byteOffset > size || size - byteOffset < needed) {
    throw Error(std::string(op) + ": " + std::to_string(count) + " vertices need " + std::to_string(needed) +
                " bytes from offset " + std::to_string(byteOffset) + ", the byte array holds " + std::to_string(size));
  }
  write(bytes.data().data() + byteOffset, startVertex, count);
}

}  // namespace brindle::display3D
