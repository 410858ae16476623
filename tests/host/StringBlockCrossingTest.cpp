#include <gtest/gtest.h>

#include "core/StringBlock.h"
#include "host/ScriptHarness.h"

namespace test {
namespace {

// A large host text built in its block crosses into a script as a plain string with every
// byte (NULs too); the script's state takes the block over where the build allows it, gives
// the same string each time it is pushed again, and the host reads nothing once it has ended.
TEST(StringBlockCrossing, ALargeBlockBecomesTheScriptsStringWithEveryByte) {
  constexpr size_t kSize = (size_t{2} << 20) + 3;
  auto block = std::make_shared<StringBlock>();
  ASSERT_TRUE(block->reserve(1000));  // grows past its first reservation
  for (size_t i = 0; i < kSize; ++i) {
    char c = static_cast<char>(i % 251);
    ASSERT_TRUE(block->append(&c, 1));
  }
  auto small = std::make_shared<StringBlock>();
  ASSERT_TRUE(small->append("a\0b", 3));
  {
    ScriptHarness h;
    h.define(Record::make({{"big", Value(block)}, {"small", Value(small)}}));
    Value out = h.run(R"(
      local s = big
      if type(s) ~= "string" or #s ~= 2097155 then return "kind " .. type(s) .. " " .. tostring(#s) end
      for _, i in ipairs({1, 2, 251, 252, 1000000, 2097155}) do
        if s:byte(i) ~= (i - 1) % 251 then return "byte " .. i end
      end
      local sum = 0
      for i = 1, #s, 4093 do sum = sum + s:byte(i) end
      if big ~= s then return "a second push differs" end
      if small ~= "a\0b" then return "small" end
      return sum
    )");
    int64_t sum = 0;
    for (size_t i = 0; i < kSize; i += 4093) sum += static_cast<int64_t>(i % 251);
    EXPECT_EQ(out.toString(), std::to_string(sum));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_TRUE(block->handedOver());
#endif
    EXPECT_FALSE(small->handedOver());  // small texts are copied
    EXPECT_EQ(block->view().size(), kSize);
    EXPECT_EQ(block->view()[kSize - 1], static_cast<char>((kSize - 1) % 251));
    // Collected strings and the reference that keeps this one leave it intact.
    h.run("collectgarbage() collectgarbage()");
    EXPECT_EQ(h.run("return #big").toInt(), static_cast<int64_t>(kSize));
  }
  if (block->handedOver()) {
    EXPECT_TRUE(block->view().empty());
  }
  EXPECT_EQ(small->view(), std::string_view("a\0b", 3));
}

}  // namespace
}  // namespace test
