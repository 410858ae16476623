/*
 * Serves reads from a fixed range of a shared byte buffer, with a cursor that the mutex guards.
 * The range is settled at construction; only the cursor moves afterwards.
 */
#include "stdlib/BytesInput.h"

#include <cstring>

#include "core/ClassBuilder.h"

namespace brindle::io {

const ClassInfo& BytesInput::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<BytesInput>("brindle.io.BytesInput")
      .base<Input>()
      .constructor<BytesPtr, int64_t, int64_t>()
      .property("position", &BytesInput::position, &BytesInput::setPosition)
      .property("length", &BytesInput::length)
      .build();
  return info;
}

// The position is checked first, so the default length cannot be negative: 10 bytes from position
// 4 with len 0 give 6.
BytesInput::BytesInput(BytesPtr bytes, int64_t pos, int64_t len) : bytes_(std::move(bytes)) {
  if (!bytes_) throw Error("BytesInput: no bytes to read");
  size_t size = bytes_->length();
  if (pos < 0 || static_cast<uint64_t>(pos) > size) throw Error("BytesInput: position out of bounds");
  if (len <= 0) len = static_cast<int64_t>(size) - pos;
  if (static_cast<uint64_t>(pos) + static_cast<uint64_t>(len) > size)
    throw Error("BytesInput: length out of bounds");
  start_ = pos_ = static_cast<size_t>(pos);
  end_ = start_ + static_cast<size_t>(len);
}

size_t BytesInput::readInto(uint8_t* dst, size_t len) {
  std::lock_guard lock(mutex_);
  // The buffer is shared: it may have shrunk since the input was made.
  size_t end = std::min(end_, bytes_->length());
  // At the end of the range n is 0, which skips the copy and is returned.
  size_t n = pos_ < end ? std::min(len, end - pos_) : 0;
  if (n) std::memcpy(dst, bytes_->data().data() + pos_, n);
  pos_ += n;
  return n;
}

void BytesInput::setPosition(int64_t p) {
  // Clamping needs no lock, since start_ and end_ do not change after construction.
  if (p < 0) p = 0;
  if (p > length()) p = length();
  std::lock_guard lock(mutex_);
  pos_ = start_ + static_cast<size_t>(p);
}

}  // namespace brindle::io
