#pragma once

#include <cstdint>
#include <string>

#include "core/Bytes.h"
#include "core/Object.h"

namespace brindle::io {

class Input;

// A stream of bytes to write. Subclasses give `writeFrom`; every typed write is built on it.
// Numbers are little-endian unless `bigEndian` is set.
class Output : public Object {
  BRINDLE_OBJECT
 public:
  bool bigEndian = false;

  // Writes all `len` bytes or raises an error.
  virtual void writeFrom(const uint8_t* src, size_t len) = 0;
  virtual void flush() {}
  virtual void close() {}

  void writeByte(int value);
  // Bytes `pos` to `pos + len` of `src`; returns `len`.
  int64_t writeBytes(const Bytes& src, int64_t pos, int64_t len);
  void writeFullBytes(const Bytes& src, int64_t pos, int64_t len) { writeBytes(src, pos, len); }
  void write(const Bytes& src) { writeFrom(src.data().data(), src.length()); }
  void writeString(const std::string& text) {
    writeFrom(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // Everything that `input` has left.
  void writeInput(Input& input, int64_t bufferSize = 0);
  void writeInt8(int value) { writeOrdered(static_cast<uint64_t>(value), 1); }
  void writeInt16(int value) { writeOrdered(static_cast<uint64_t>(value), 2); }
  void writeUInt16(int value) { writeOrdered(static_cast<uint64_t>(value), 2); }
  void writeInt24(int value) { writeOrdered(static_cast<uint64_t>(value), 3); }
  void writeUInt24(int value) { writeOrdered(static_cast<uint64_t>(value), 3); }
  void writeInt32(int64_t value) { writeOrdered(static_cast<uint64_t>(value), 4); }
  void writeFloat(double value);
  void writeDouble(double value);

 private:
  void writeOrdered(uint64_t v, int n);
};

using OutputPtr = std::shared_ptr<Output>;

}  // namespace brindle::io
