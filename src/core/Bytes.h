#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Object.h"

namespace brindle {

// A growable byte buffer with a length, shared by reference. Scripts reach it through its
// members by name.
class Bytes : public Object {
  BRINDLE_OBJECT
 public:
  Bytes() = default;
  explicit Bytes(size_t length) : data_(length) {}
  explicit Bytes(std::vector<uint8_t> data) : data_(std::move(data)) {}
  explicit Bytes(std::string_view text) : data_(text.begin(), text.end()) {}

  static BytesPtr ofString(std::string_view text) { return std::make_shared<Bytes>(text); }

  size_t length() const noexcept { return data_.size(); }
  // Byte access by position, beside the access to members by name.
  using Object::get;
  using Object::set;
  int get(int64_t pos) const;
  void set(int64_t pos, int value);
  // The bytes from `pos`, `len` of them, decoded as UTF-8 text (bytes are taken as they are).
  std::string getString(int64_t pos, int64_t len) const;
  std::string toString() const override { return std::string(data_.begin(), data_.end()); }
  std::string_view view() const noexcept {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }

  std::vector<uint8_t>& data() noexcept { return data_; }
  const std::vector<uint8_t>& data() const noexcept { return data_; }

 private:
  void checkRange(int64_t pos, int64_t len) const;
  std::vector<uint8_t> data_;
};

}  // namespace brindle
