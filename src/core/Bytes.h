#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"

namespace brindle {

// A growable byte buffer with a length, shared by reference. Scripts reach it through its
// members by name. Positions count from 0; multi-byte numbers are little-endian.
class Bytes : public Object {
  BRINDLE_OBJECT
 public:
  // No buffer that a script asks for grows past this, so that no script can make the process
  // allocate without bound (archives and decompression are capped by it too).
  static constexpr size_t kMaxLength = size_t{1} << 30;

  Bytes() = default;
  explicit Bytes(size_t length) : data_(length) {}
  explicit Bytes(std::vector<uint8_t> data) : data_(std::move(data)) {}
  explicit Bytes(std::string_view text) : data_(text.begin(), text.end()) {}

  static BytesPtr alloc(int64_t length);
  static BytesPtr ofString(std::string_view text) { return std::make_shared<Bytes>(text); }
  // A copy of a byte buffer, of an array of byte values, or the bytes of a string.
  static BytesPtr ofData(const Value& data);
  // Two hexadecimal digits per byte, either case.
  static BytesPtr ofHex(std::string_view hex);
  // An error unless `length` is within kMaxLength; `what` names the buffer in the message.
  static void checkCapacity(uint64_t length, const char* what);

  size_t length() const noexcept { return data_.size(); }
  // Byte access by position, beside the access to members by name.
  using Object::get;
  using Object::set;
  int get(int64_t pos) const;
  void set(int64_t pos, int value);
  // Copies `len` bytes of `src` from `srcPos` to `pos`; the ranges may overlap.
  void blit(int64_t pos, const Bytes& src, int64_t srcPos, int64_t len);
  void fill(int64_t pos, int64_t len, int value);
  BytesPtr sub(int64_t pos, int64_t len) const;
  // Byte-wise order, a shorter prefix first: negative, 0 or positive.
  int compare(const Bytes& other) const;
  // The bytes from `pos`, `len` of them, decoded as UTF-8 text (bytes are taken as they are).
  std::string getString(int64_t pos, int64_t len) const;
  std::string toString() const override { return std::string(data_.begin(), data_.end()); }
  std::string toHex() const;
  int getUInt16(int64_t pos) const;
  void setUInt16(int64_t pos, int value);
  int32_t getInt32(int64_t pos) const;
  void setInt32(int64_t pos, int64_t value);
  int64_t getInt64(int64_t pos) const;
  void setInt64(int64_t pos, int64_t value);
  double getFloat(int64_t pos) const;
  void setFloat(int64_t pos, double value);
  double getDouble(int64_t pos) const;
  void setDouble(int64_t pos, double value);

  std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }
  // A buffer of its own with the same contents (and, in a subclass, the same state).
  virtual BytesPtr clone() const { return std::make_shared<Bytes>(data_); }

  std::vector<uint8_t>& data() noexcept { return data_; }
  const std::vector<uint8_t>& data() const noexcept { return data_; }

 protected:
  void checkRange(int64_t pos, int64_t len) const;

 private:
  uint64_t readLE(int64_t pos, int n) const;
  void writeLE(int64_t pos, uint64_t v, int n);
  std::vector<uint8_t> data_;
};

}  // namespace brindle
