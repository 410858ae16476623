#pragma once

#include <cstdint>
#include <string>

#include "core/Bytes.h"
#include "core/Object.h"

namespace brindle::io {

// A stream of bytes to read. Subclasses give `readInto`; every typed read is built on it.
// Numbers are little-endian unless `bigEndian` is set. A read that needs more bytes than the
// stream has left raises "End of stream".
class Input : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr const char* END_OF_STREAM = "End of stream";

  bool bigEndian = false;

  // Up to `len` bytes into `dst`; 0 only at the end of the stream.
  virtual size_t readInto(uint8_t* dst, size_t len) = 0;
  virtual void close() {}

  int readByte();
  // Up to `len` bytes into `dest` from `pos`; the count read, never 0 unless `len` is 0.
  int64_t readBytes(Bytes& dest, int64_t pos, int64_t len);
  void readFullBytes(Bytes& dest, int64_t pos, int64_t len);
  // Exactly `n` bytes into `dst`, or "End of stream".
  void readExact(uint8_t* dst, size_t n);
  BytesPtr read(int64_t n);
  // Everything up to the end of the stream (at most Bytes::kMaxLength).
  BytesPtr readAll(int64_t bufferSize = 0);
  // The bytes up to the next "\n" (a "\r" before it is dropped) or the end of the stream.
  std::string readLine();
  std::string readString(int64_t len);
  // The bytes before the next byte `end`, which is consumed.
  std::string readUntil(int end);
  int readInt8();
  int readInt16();
  int readUInt16();
  int readInt24();
  int readUInt24();
  int32_t readInt32();
  uint32_t readUInt32();
  double readFloat();
  double readDouble();

 private:
  uint64_t readOrdered(int n);
};

using InputPtr = std::shared_ptr<Input>;

}  // namespace brindle::io
