#include "platform/lua/LuaAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/StringBlock.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRINDLE_LUA_PLAIN_ALLOC 1
#endif

namespace brindle::lua {

LuaAllocator::~LuaAllocator() {
  for (void* slab : slabs_) std::free(slab);
}

void LuaAllocator::offer(void* block, const char* bytes, size_t size, size_t room) noexcept {
  offer_ = {block, bytes, size, room};
}

bool LuaAllocator::endOffer() noexcept {
  bool taken = offer_.taken;
  offer_ = {};
  return taken;
}

// The offered block serves the string of exactly its bytes: Lua asks for a long string's
// header, the bytes and a NUL, and the block is returned so that the bytes are where Lua
// copies them to. Any other allocation withdraws the offer.
void* LuaAllocator::takeOffered(size_t osize, size_t nsize) noexcept {
  Offer o = offer_;
  offer_ = {};
  if (osize != kLongString || kStringHeader > o.room || nsize != kStringHeader + o.size + 1) {
    return nullptr;
  }
  void* p = const_cast<char*>(o.bytes) - kStringHeader;
  try {
    adopted_.push_back({p, o.block});
  } catch (...) {
    return nullptr;
  }
  offer_.taken = true;
  return p;
}

// A large new block lands in fresh memory, and taking that a 4 KB page fault at a time as Lua
// fills it costs more than the copy into it: the system provides the whole block in one call.
void* LuaAllocator::takeLarge(size_t n) noexcept {
  void* p = std::malloc(n);
  if (n >= kLarge) providePages(p, n);
  return p;
}

void LuaAllocator::giveLarge(void* p) noexcept {
  // A block taken over from the host is freed where malloc made it.
  for (auto it = adopted_.begin(); it != adopted_.end(); ++it) {
    if (it->first == p) {
      p = it->second;
      adopted_.erase(it);
      break;
    }
  }
  std::free(p);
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
  // No host block is taken over either: the checks see every block as the C library made it.
  (void)osize;
  if (nsize == 0) {
    std::free(ptr);
    return nullptr;
  }
  return ptr ? std::realloc(ptr, nsize) : static_cast<LuaAllocator*>(ud)->takeLarge(nsize);
#else
  auto* a = static_cast<LuaAllocator*>(ud);
  if (a->offer_.block) {
    if (ptr) {
      a->offer_ = {};
    } else if (void* p = a->takeOffered(osize, nsize)) {
      return p;
    }
  }
  // With a null ptr, osize tells the kind of object, not a size.
  if (!ptr) osize = 0;
  bool wasSmall = ptr && osize <= kSmallMax;
  if (nsize == 0) {
    if (wasSmall) {
      if (!a->bulk_) a->giveSmall(ptr, osize);
    } else {
      a->giveLarge(ptr);
    }
    return nullptr;
  }
  bool small = nsize <= kSmallMax;
  if (!ptr) return small ? a->takeSmall(nsize) : a->takeLarge(nsize);
  if (wasSmall && small && classOf(osize) == classOf(nsize)) return ptr;
  if (!wasSmall && !small) return std::realloc(ptr, nsize);
  void* q = small ? a->takeSmall(nsize) : std::malloc(nsize);
  if (!q) return nullptr;  // Lua keeps the old block on a failure
  std::memcpy(q, ptr, std::min(osize, nsize));
  if (wasSmall) {
    a->giveSmall(ptr, osize);
  } else {
    a->giveLarge(ptr);
  }
  return q;
#endif
}

}  // namespace brindle::lua
