#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/ValueSource.h"

namespace brindle {

// A large text built in place as it arrives (a downloaded body), in one block of its own with
// room in front of its bytes. The block is laid out so that a script engine can take it over
// as its own string: a Lua string is a header followed by the bytes, so the engine's allocator
// hands this block to the string it makes of these bytes, and the text crosses into the script
// without a second block of its size (see `handOver`). Scripts see a plain string; host code
// reads `view()`, or `value()` for a string of its own (a copy).
class StringBlock final : public ValueSource {
  BRINDLE_OBJECT
 public:
  // Room in front of the bytes for an engine's string header.
  static constexpr size_t kRoom = 64;
  // No text grows past this (the limit of every buffer a script can have filled).
  static constexpr size_t kMaxLength = size_t{1} << 30;

  StringBlock() = default;
  StringBlock(const StringBlock&) = delete;
  StringBlock& operator=(const StringBlock&) = delete;
  ~StringBlock() override;

  // Room for `n` bytes in all (and a terminating NUL after them); false when the memory is
  // not there or `n` is past kMaxLength. Only before `handOver`.
  bool reserve(size_t n);
  // Adds bytes at the end, growing the block as needed; false as for `reserve`.
  bool append(const char* p, size_t n);
  char* data() noexcept { return block_ ? block_ + kRoom : nullptr; }
  const char* data() const noexcept { return block_ ? block_ + kRoom : nullptr; }
  size_t size() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  // The text; empty once the engine that took the block over has ended (or could not keep
  // its string).
  std::string_view view() const noexcept;

  void emit(ValueSink& sink) const override;
  Value value() const override { return Value(std::string(view())); }
  std::string toString() const override { return std::string(view()); }

  // For the engine. The block as malloc gave it (the bytes begin kRoom bytes in).
  void* block() const noexcept { return block_; }
  bool handedOver() const noexcept { return handedOver_; }
  // The engine now owns the block: its string of these bytes lives in it. `keeper` holds that
  // string for as long as this object lives (the engine's own reference to it); `life` ends
  // when the engine does, and the bytes with it.
  void handOver(ObjectPtr keeper, std::weak_ptr<const void> life) noexcept;
  const ObjectPtr& keeper() const noexcept { return keeper_; }

 private:
  char* block_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool handedOver_ = false;
  ObjectPtr keeper_;
  std::weak_ptr<const void> life_;
};

using StringBlockPtr = std::shared_ptr<StringBlock>;

// Has the system provide the pages within [p, p + n) in one call (MADV_POPULATE_WRITE) rather
// than a page fault per 4 KB as they are first written; the contents stay as they are.
void providePages(void* p, size_t n) noexcept;

}  // namespace brindle
