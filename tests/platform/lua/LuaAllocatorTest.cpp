#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/lua/LuaAllocator.h"

namespace brindle::lua {
namespace {

struct Block {
  void* p;
  size_t size;
  unsigned char fill;
};

bool holds(const Block& b, size_t n) {
  const auto* bytes = static_cast<const unsigned char*>(b.p);
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != b.fill) return false;
  }
  return true;
}

// Blocks of every size around the small limit are made, grown and shrunk across size classes
// and across the limit, and freed in another order than they were made; every block keeps
// its bytes (up to the smaller size) and no two live blocks overlap.
TEST(LuaAllocator, BlocksKeepTheirBytesThroughEveryResize) {
  LuaAllocator a;
  std::vector<Block> blocks;
  const size_t sizes[] = {1, 15, 16, 17, 100, 255, 256, 257, 1000, 70000};
  for (int round = 0; round < 3; ++round) {
    for (size_t n : sizes) {
      void* p = LuaAllocator::allocate(&a, nullptr, 5 /* a kind, not a size */, n);
      ASSERT_NE(p, nullptr);
      auto fill = static_cast<unsigned char>(blocks.size() * 7 + 1);
      std::memset(p, fill, n);
      blocks.push_back({p, n, fill});
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    size_t to = sizes[(i * 3 + 1) % std::size(sizes)];
    void* q = LuaAllocator::allocate(&a, b.p, b.size, to);
    ASSERT_NE(q, nullptr);
    b.p = q;
    ASSERT_TRUE(holds(b, std::min(b.size, to))) << b.size << " -> " << to;
    b.size = to;
    std::memset(b.p, b.fill, b.size);
  }
  for (const Block& b : blocks) ASSERT_TRUE(holds(b, b.size)) << b.size;
  for (size_t i = 0; i < blocks.size(); i += 2) {
    EXPECT_EQ(LuaAllocator::allocate(&a, blocks[i].p, blocks[i].size, 0), nullptr);
  }
  // Freed blocks are reused, and the blocks still held are left alone.
  for (size_t i = 0; i < blocks.size(); i += 2) {
    blocks[i].p = LuaAllocator::allocate(&a, nullptr, 0, blocks[i].size);
    std::memset(blocks[i].p, 0xEE, blocks[i].size);
  }
  for (size_t i = 1; i < blocks.size(); i += 2) EXPECT_TRUE(holds(blocks[i], blocks[i].size));
  for (const Block& b : blocks) LuaAllocator::allocate(&a, b.p, b.size, 0);
}

// A host block offered for a string is taken only by the allocation of a string of exactly
// those bytes, which then stand where Lua copies them to; any other allocation withdraws the
// offer, and the block stays the host's. (Sanitizer builds take no offer.)
TEST(LuaAllocator, AnOfferedBlockGoesOnlyToItsOwnString) {
  constexpr size_t kRoom = 64, kSize = 1000, kHeader = 24;
  constexpr size_t kString = 4;  // a string's kind
  for (int withdrawnBy = 0; withdrawnBy < 3; ++withdrawnBy) {
    LuaAllocator a;
    char* block = static_cast<char*>(std::malloc(kRoom + kSize + 1));
    const char* bytes = block + kRoom;
    a.offer(block, bytes, kSize, kRoom);
    void* other = nullptr;
    if (withdrawnBy == 1)
      other = LuaAllocator::allocate(&a, nullptr, 5 /* a table */, kHeader + kSize + 1);
    if (withdrawnBy == 2) other = LuaAllocator::allocate(&a, nullptr, kString, kHeader + kSize + 2);
    void* p = LuaAllocator::allocate(&a, nullptr, kString, kHeader + kSize + 1);
    bool taken = a.endOffer();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_FALSE(taken);
#else
    EXPECT_EQ(taken, withdrawnBy == 0) << withdrawnBy;
    EXPECT_EQ(p == bytes - kHeader, withdrawnBy == 0) << withdrawnBy;
#endif
    if (!taken) std::free(block);
    if (other) LuaAllocator::allocate(&a, other, kHeader + kSize + 1, 0);
    LuaAllocator::allocate(&a, p, kHeader + kSize + 1, 0);  // frees the block where malloc made it
  }
}

}  // namespace
}  // namespace brindle::lua
