#include "platform/lua/LuaAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRINDLE_LUA_PLAIN_ALLOC 1
#endif

namespace brindle::lua {

namespace {

// A large new block (a 100 MB string from a download) lands in fresh memory, and taking that a
// 4 KB page fault at a time as it is filled costs more than the copy into it: the system
// provides the whole block in one call instead.
void* populated(void* p, size_t n) noexcept {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kLarge = size_t{8} << 20;
  if (p && n >= kLarge) {
    auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
#endif
  return p;
}

}  // namespace

LuaAllocator::~LuaAllocator() {
  for (void* slab : slabs_) std::free(slab);
}

void* LuaAllocator::takeSmall(size_t n) noexcept {
  size_t c = classOf(n);
  if (FreeBlock* b = free_[c]) {
    free_[c] = b->next;
    return b;
  }
  size_t size = (c + 1) * kGrain;
  if (slabLeft_ < size) {
    void* slab = std::malloc(kSlabBytes);
    if (!slab) return nullptr;
    try {
      slabs_.push_back(slab);
    } catch (...) {
      std::free(slab);
      return nullptr;
    }
    // What is left of the last slab goes to the free list of its size, not to waste.
    if (slabLeft_ >= kGrain) giveSmall(slabNext_, slabLeft_ - slabLeft_ % kGrain);
    slabNext_ = static_cast<char*>(slab);
    slabLeft_ = kSlabBytes;
  }
  void* p = slabNext_;
  slabNext_ += size;
  slabLeft_ -= size;
  return p;
}

void LuaAllocator::giveSmall(void* p, size_t n) noexcept {
  auto* b = static_cast<FreeBlock*>(p);
  size_t c = classOf(n);
  b->next = free_[c];
  free_[c] = b;
}

void* LuaAllocator::allocate(void* ud, void* ptr, size_t osize, size_t nsize) noexcept {
#ifdef BRINDLE_LUA_PLAIN_ALLOC
  (void)ud, (void)osize;
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  return ptr ? std::realloc(ptr, nsize) : populated(std::malloc(nsize), nsize);
#else
  auto* a = static_cast<LuaAllocator*>(ud);
  // With a null ptr, osize tells the kind of object, not a size.
  if (!ptr) osize = 0;
  bool wasSmall = ptr && osize <= kSmallMax;
  if (nsize == 0) {
    if (wasSmall) {
      if (!a->bulk_) a->giveSmall(ptr, osize);
    } else {
      std::free(ptr);
    }
    return nullptr;
  }
  bool small = nsize <= kSmallMax;
  if (!ptr) return small ? a->takeSmall(nsize) : populated(std::malloc(nsize), nsize);
  if (wasSmall && small && classOf(osize) == classOf(nsize)) return ptr;
  if (!wasSmall && !small) return std::realloc(ptr, nsize);
  void* q = small ? a->takeSmall(nsize) : std::malloc(nsize);
  if (!q) return nullptr;  // Lua keeps the old block on a failure
  std::memcpy(q, ptr, std::min(osize, nsize));
  if (wasSmall) {
    a->giveSmall(ptr, osize);
  } else {
    std::free(ptr);
  }
  return q;
#endif
}

}  // namespace brindle::lua
