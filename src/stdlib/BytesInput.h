#pragma once

#include <mutex>

#include "stdlib/Input.h"

namespace brindle::io {

// Reads a range of a byte buffer. `position` counts from the start of the range.
class BytesInput : public Input {
  BRINDLE_OBJECT
 public:
  // The range `pos` to `pos + len` of `bytes`; a `len` of 0 or less means to the end.
  BytesInput(BytesPtr bytes, int64_t pos = 0, int64_t len = 0);

  size_t readInto(uint8_t* dst, size_t len) override;
  int64_t position() const {
    std::lock_guard lock(mutex_);
    return static_cast<int64_t>(pos_ - start_);
  }
  void setPosition(int64_t p);
  int64_t length() const { return static_cast<int64_t>(end_ - start_); }

 private:
  BytesPtr bytes_;
  mutable std::mutex mutex_;  // streams can be handed to other script threads
  size_t start_, pos_, end_;
};

}  // namespace brindle::io
