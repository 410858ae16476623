#pragma once

#include <mutex>

#include "stdlib/Output.h"

namespace brindle::io {

// Collects what is written in a growing byte buffer.
class BytesOutput : public Output {
  BRINDLE_OBJECT
 public:
  void writeFrom(const uint8_t* src, size_t len) override;
  // A copy of everything written so far.
  BytesPtr getBytes() const {
    std::lock_guard lock(mutex_);
    return std::make_shared<Bytes>(data_);
  }
  int64_t length() const {
    std::lock_guard lock(mutex_);
    return static_cast<int64_t>(data_.size());
  }

 private:
  mutable std::mutex mutex_;  // streams can be handed to other script threads
  std::vector<uint8_t> data_;
};

}  // namespace brindle::io
