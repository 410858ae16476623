#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace brindle::lua {

// The memory of one Lua state. Lua makes and drops small blocks at a high rate (tables,
// closures, userdata, strings); those up to kSmallMax bytes come from free lists by size,
// carved from slabs of kSlabBytes, and go back to their list when Lua frees them, so a
// script that makes and drops objects reuses the same few slabs instead of going through the
// C library's allocator each time. Larger blocks go to the C library. The slabs are released
// with the allocator, after the state is closed. A state is used by one thread at a time
// (its lock), so the allocator needs no lock of its own.
//
// Sanitizer builds hand every block to the C library (and take no host block over), so that
// they check Lua's memory too.
class LuaAllocator {
 public:
  static constexpr size_t kSmallMax = 256;
  static constexpr size_t kGrain = 16;
  static constexpr size_t kSlabBytes = 64 * 1024;
  static constexpr size_t kLarge = size_t{8} << 20;  // blocks this size or more: see takeLarge

  LuaAllocator() = default;
  LuaAllocator(const LuaAllocator&) = delete;
  LuaAllocator& operator=(const LuaAllocator&) = delete;
  ~LuaAllocator();

  // A lua_Alloc, with this allocator as its user data.
  static void* allocate(void* ud, void* ptr, size_t osize, size_t nsize) noexcept;
  // Called before the state is closed: the small blocks it frees from then on stay where they
  // are, since the slabs go all at once with the allocator.
  void releaseInBulk() noexcept { bulk_ = true; }

  // Offers a host block to the very next allocation, which takes it when it is the one of a
  // string of `size` bytes that stand at `bytes`, `room` bytes or fewer into `block` (a malloc
  // block): the string is then made in that block, its bytes already in place, and freed where
  // malloc made it. Any other allocation withdraws the offer. `endOffer` ends it and says
  // whether it was taken.
  void offer(void* block, const char* bytes, size_t size, size_t room) noexcept;
  bool endOffer() noexcept;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr size_t kClasses = kSmallMax / kGrain;
  static size_t classOf(size_t n) noexcept { return (n - 1) / kGrain; }

  void* takeSmall(size_t n) noexcept;
  void giveSmall(void* p, size_t n) noexcept;
  void* takeLarge(size_t n) noexcept;
  void giveLarge(void* p) noexcept;

  void* takeOffered(size_t osize, size_t nsize) noexcept;
  // What Lua 5.4 asks for when it makes a long string: the kind (a string) and the header
  // before the bytes (the string object up to its contents, 64-bit builds). A Lua that
  // differs takes no offer, and its strings are copied as always.
  static constexpr size_t kLongString = 4;
  static constexpr size_t kStringHeader = 24;

  struct Offer {
    void* block = nullptr;
    const char* bytes = nullptr;
    size_t size = 0, room = 0;
    bool taken = false;
  };
  Offer offer_;
  // Blocks taken over from the host: where Lua has them, where malloc made them.
  std::vector<std::pair<void*, void*>> adopted_;

  FreeBlock* free_[kClasses] = {};
  char* slabNext_ = nullptr;
  size_t slabLeft_ = 0;
  std::vector<void*> slabs_;
  bool bulk_ = false;
};

}  // namespace brindle::lua
