#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/Object.h"

namespace brindle::display {

// A byte buffer with a read and write position and a byte order, for binary file formats and
// protocols. It is a `Bytes`, so it goes wherever a byte buffer is asked for (file contents,
// blobs, images) and is filled there in place. Reads at the position advance it and raise "End of file was encountered" when
// fewer bytes remain than they need; writes at the position overwrite and grow the buffer.
class ByteArray : public Bytes {
  BRINDLE_OBJECT
 public:
  // Lengths and positions that scripts set are checked against this, so that no script can
  // make the process allocate without bound.
  static constexpr size_t kMaxLength = Bytes::kMaxLength;

  ByteArray() = default;
  explicit ByteArray(std::vector<uint8_t> data) : Bytes(std::move(data)) {}
  static std::shared_ptr<ByteArray> fromBytes(const Bytes& bytes);
  // A copy of the contents.
  BytesPtr toBytes() const { return std::make_shared<Bytes>(data()); }
  BytesPtr clone() const override;

  size_t length() const { return data().size(); }
  // Growing fills with zeros; shrinking moves the position back to the end when it is past it.
  void setLength(size_t length);
  size_t position() const { return position_; }
  // May lie past the end: reads there fail, writes fill the gap with zeros.
  void setPosition(size_t position);
  size_t bytesAvailable() const { return position_ < data().size() ? data().size() - position_ : 0; }
  const std::string& endian() const;
  void setEndian(const std::string& endian);
  bool littleEndian = false;
  int objectEncoding = 3;

  bool readBoolean() { return readUnsignedByte() != 0; }
  int readByte() { return static_cast<int8_t>(readUnsignedByte()); }
  int readUnsignedByte();
  int readShort() { return static_cast<int16_t>(readUnsignedShort()); }
  int readUnsignedShort();
  int32_t readInt() { return static_cast<int32_t>(readUnsignedInt()); }
  uint32_t readUnsignedInt();
  double readFloat();
  double readDouble();
  // A 16-bit byte count, then that many bytes of UTF-8.
  std::string readUTF();
  std::string readUTFBytes(size_t length);
  // `length` bytes in the named character set, as UTF-8.
  std::string readMultiByte(size_t length, const std::string& charSet);
  // Moves `length` bytes (0: all that are left) into `dest` from its `offset` on.
  void readBytes(ByteArray& dest, size_t offset = 0, size_t length = 0);

  void writeBoolean(bool v) { writeByte(v ? 1 : 0); }
  // The low 8, 16 or 32 bits of the value.
  void writeByte(uint32_t v);
  void writeShort(uint32_t v);
  void writeInt(uint32_t v);
  void writeFloat(double v);
  void writeDouble(double v);
  void writeUTF(const std::string& text);
  void writeUTFBytes(const std::string& text) { writeRaw(text.data(), text.size()); }
  void writeMultiByte(const std::string& text, const std::string& charSet);
  // Bytes `offset` to `offset + length` of `source` (length 0: to its end).
  void writeBytes(const std::vector<uint8_t>& source, size_t offset = 0, size_t length = 0);

  void clear();
  // The contents as text; a byte order mark selects UTF-16 or is skipped for UTF-8.
  std::string toString() const override;

  // On the whole buffer, whatever the position: compress leaves the position at the end,
  // uncompress at the start. Bad compressed data raises an error and leaves the buffer as it
  // was.
  void compress(const std::string& algorithm);
  void uncompress(const std::string& algorithm);

  // Scripts' `get` and `set`: the byte at `index`, or null past the end; setting one past the
  // end grows the buffer. (Named apart from Object's get and set by name.)
  Value byteAt(size_t index) const;
  void setByteAt(size_t index, uint32_t value);

 private:
  const uint8_t* take(size_t n);
  void writeRaw(const void* bytes, size_t n);
  uint64_t readOrdered(size_t n);
  void writeOrdered(uint64_t v, size_t n);

  size_t position_ = 0;
};

using ByteArrayPtr = std::shared_ptr<ByteArray>;

}  // namespace brindle::display
