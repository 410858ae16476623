/*
 * Appends written bytes to one growing buffer under a mutex, and hands out copies of it.
 */
#include "stdlib/BytesOutput.h"

#include "core/ClassBuilder.h"

namespace brindle::io {

const ClassInfo& BytesOutput::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<BytesOutput>("brindle.io.BytesOutput")
      .base<Output>()
      .constructor<>()
      .method("getBytes", &BytesOutput::getBytes)
      .property("length", &BytesOutput::length)
      .build();
  return info;
}

void BytesOutput::writeFrom(const uint8_t* src, size_t len) {
  std::lock_guard lock(mutex_);
  // Checked before the insert, on the size the buffer would reach, summed in 64 bits.
  Bytes::checkCapacity(uint64_t{data_.size()} + len, "The output");
  data_.insert(data_.end(), src, src + len);
}

}  // namespace brindle::io
