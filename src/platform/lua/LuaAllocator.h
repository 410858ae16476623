#pragma once

#include <cstddef>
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
// Sanitizer builds hand every block to the C library, so that they check Lua's memory too.
class LuaAllocator {
 public:
  static constexpr size_t kSmallMax = 256;
  static constexpr size_t kGrain = 16;
  static constexpr size_t kSlabBytes = 64 * 1024;

  LuaAllocator() = default;
  LuaAllocator(const LuaAllocator&) = delete;
  LuaAllocator& operator=(const LuaAllocator&) = delete;
  ~LuaAllocator();

  // A lua_Alloc, with this allocator as its user data.
  static void* allocate(void* ud, void* ptr, size_t osize, size_t nsize) noexcept;
  // Called before the state is closed: the small blocks it frees from then on stay where they
  // are, since the slabs go all at once with the allocator.
  void releaseInBulk() noexcept { bulk_ = true; }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr size_t kClasses = kSmallMax / kGrain;
  static size_t classOf(size_t n) noexcept { return (n - 1) / kGrain; }

  void* takeSmall(size_t n) noexcept;
  void giveSmall(void* p, size_t n) noexcept;

  FreeBlock* free_[kClasses] = {};
  char* slabNext_ = nullptr;
  size_t slabLeft_ = 0;
  std::vector<void*> slabs_;
  bool bulk_ = false;
};

}  // namespace brindle::lua
