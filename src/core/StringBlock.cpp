/*
 * Builds a text in one malloc block: kRoom spare bytes, the text, then a NUL. Until handOver this
 * object frees the block; afterwards the destructor leaves it alone, reserve refuses, and view
 * answers only while a keeper is set and the life token has not expired.
 */
#include "core/StringBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ClassBuilder.h"

namespace brindle {

const ClassInfo& StringBlock::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<StringBlock>("brindle.StringBlock").base<ValueSource>().build();
  return info;
}

StringBlock::~StringBlock() {
  if (!handedOver_) std::free(block_);
}

bool StringBlock::reserve(size_t n) {
  if (handedOver_ || n > kMaxLength) return false;
  if (n <= capacity_ && block_) return true;
  // For n = 100 this asks for 64 + 100 + 1 = 165 bytes. If realloc fails, the old block and its
  // text stay valid.
  void* p = std::realloc(block_, kRoom + n + 1);
  if (!p) return false;
  block_ = static_cast<char*>(p);
  capacity_ = n;
  return true;
}

bool StringBlock::append(const char* p, size_t n) {
  if (n > kMaxLength - size_) return false;
  // Growing by half keeps repeated appends cheap; if that much is refused, the exact size is
  // tried.
  if (size_ + n > capacity_ && !reserve(std::max(size_ + n, capacity_ + capacity_ / 2))) {
    if (!reserve(size_ + n)) return false;
  }
  std::memcpy(block_ + kRoom + size_, p, n);
  size_ += n;
  block_[kRoom + size_] = '\0';
  return true;
}

std::string_view StringBlock::view() const noexcept {
  if (!block_ || (handedOver_ && (!keeper_ || life_.expired()))) return {};
  return {block_ + kRoom, size_};
}

void StringBlock::emit(ValueSink& sink) const {
  sink.string(view());
}

void StringBlock::handOver(ObjectPtr keeper, std::weak_ptr<const void> life) noexcept {
  handedOver_ = true;
  keeper_ = std::move(keeper);
  life_ = std::move(life);
}

void providePages(void* p, size_t n) noexcept {
#ifdef MADV_POPULATE_WRITE
  if (!p) return;
  static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Rounds inward to whole pages: with 4096-byte pages, p = 5000 and n = 10000 give 8192 to 12288.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace brindle
