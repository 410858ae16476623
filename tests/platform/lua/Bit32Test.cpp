/*
 * Runs small Lua snippets in a real interpreter and checks what the bit32 library gives back or
 * which error it raises. Both tests work the same way: a table pairs a snippet with its expected
 * outcome, one state from newStateWithBit32 serves the whole table, and the Lua stack is emptied
 * before each row. Value rows are wrapped in a return and read from stack index 1, while error
 * rows run as they stand and their message is read from the top of the stack.
 */
#include "platform/lua/Bit32.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace brindle::lua {
namespace {

using StatePtr = std::unique_ptr<lua_State, decltype(&lua_close)>;

// The order matters. luaL_openlibs supplies the math functions the cases use, and bit32 is set
// after it, so the library under test is the one the name reaches. luaopenBit32 leaves its table
// on top of the stack, which lua_setglobal pops and stores. The deleter is a function pointer, so
// it has to be passed when the pointer is built; it closes the state when the test ends.
StatePtr newStateWithBit32() {
  StatePtr state(luaL_newstate(), &lua_close);
  luaL_openlibs(state.get());
  luaopenBit32(state.get());
  lua_setglobal(state.get(), "bit32");
  return state;
}

// The alternative held in the variant chooses the check as well as the value: a bool demands a Lua
// boolean, a lua_Integer demands a Lua integer. That is why the table spells out lua_Integer{...}
// instead of using plain literals.
struct ValueCase {
  const char* expr;
  std::variant<lua_Integer, bool> expected;
};

TEST(Bit32, ResultsMatchLua52) {
  const std::vector<ValueCase> cases = {
      // Operands are reduced to unsigned 32 bits: integers wrap, other numbers are floored
      // first; numeric strings convert as Lua does.
      {"bit32.band(-1)", lua_Integer{0xFFFFFFFF}},
      {"bit32.band(2^32 + 1)", lua_Integer{1}},
      {"bit32.band(4294967297)", lua_Integer{1}},
      {"bit32.band(3.7)", lua_Integer{3}},
      {"bit32.band(-3.7)", lua_Integer{0xFFFFFFFC}},
      {"bit32.band(-0.5)", lua_Integer{0xFFFFFFFF}},
      {"bit32.band(-2^31)", lua_Integer{0x80000000}},
      {"bit32.band(2^53 + 2^31)", lua_Integer{0x80000000}},
      {"bit32.band(1e300)", lua_Integer{0}},
      {"bit32.band(math.maxinteger)", lua_Integer{0xFFFFFFFF}},
      {"bit32.band(math.mininteger)", lua_Integer{0}},
      {"bit32.band(math.huge)", lua_Integer{0}},
      {"bit32.band(0/0)", lua_Integer{0}},
      {"bit32.band('0x10')", lua_Integer{16}},
      {"bit32.band(' 3.7 ')", lua_Integer{3}},
      {"bit32.band('-1')", lua_Integer{0xFFFFFFFF}},

      // Variadic operations and their identities.
      {"bit32.band()", lua_Integer{0xFFFFFFFF}},
      {"bit32.bor()", lua_Integer{0}},
      {"bit32.bxor()", lua_Integer{0}},
      {"bit32.band(0xF0F0, 0xFF00, 0x3000)", lua_Integer{0x3000}},
      {"bit32.bor(1, 2, 4, -2^31)", lua_Integer{0x80000007}},
      {"bit32.bxor(0xFF, 0x0F, 0xF0)", lua_Integer{0}},
      {"bit32.bxor(-1, 0x0F)", lua_Integer{0xFFFFFFF0}},
      {"bit32.bnot(0)", lua_Integer{0xFFFFFFFF}},
      {"bit32.bnot(-1)", lua_Integer{0}},
      {"bit32.bnot(0x0F0F0F0F)", lua_Integer{0xF0F0F0F0}},
      {"bit32.btest()", true},
      {"bit32.btest(1, 2)", false},
      {"bit32.btest(3, 6, -1)", true},
      {"bit32.btest(2^32)", false},

      // Logical shifts: negative displacements go the other way, |disp| >= 32 clears, and
      // fractional displacements truncate toward zero.
      {"bit32.lshift(1, 31)", lua_Integer{0x80000000}},
      {"bit32.lshift(-1, 4)", lua_Integer{0xFFFFFFF0}},
      {"bit32.lshift(0xFF, -4)", lua_Integer{0x0F}},
      {"bit32.lshift(1, 32)", lua_Integer{0}},
      {"bit32.lshift(-1, -32)", lua_Integer{0}},
      {"bit32.lshift(1, 2^70)", lua_Integer{0}},
      {"bit32.lshift(256, -2.9)", lua_Integer{64}},
      {"bit32.rshift(-1, 28)", lua_Integer{0x0F}},
      {"bit32.rshift(0x80000000, 31)", lua_Integer{1}},
      {"bit32.rshift(1, -31)", lua_Integer{0x80000000}},
      {"bit32.rshift(-1, 32)", lua_Integer{0}},
      {"bit32.rshift(-1, -32)", lua_Integer{0}},
      {"bit32.rshift(-1, math.mininteger)", lua_Integer{0}},
      {"bit32.rshift(-1, math.maxinteger)", lua_Integer{0}},
      {"bit32.rshift(256, 2.9)", lua_Integer{64}},
      {"bit32.rshift('0x100', '4')", lua_Integer{0x10}},

      // Arithmetic shift fills with the sign bit, but shifts left logically.
      {"bit32.arshift(0x80000000, 4)", lua_Integer{0xF8000000}},
      {"bit32.arshift(-1, 31)", lua_Integer{0xFFFFFFFF}},
      {"bit32.arshift(0x80000000, 32)", lua_Integer{0xFFFFFFFF}},
      {"bit32.arshift(0x80000000, math.maxinteger)", lua_Integer{0xFFFFFFFF}},
      {"bit32.arshift(0x80000001, 0)", lua_Integer{0x80000001}},
      {"bit32.arshift(0x40000000, 30)", lua_Integer{1}},
      {"bit32.arshift(0x7FFFFFFF, 40)", lua_Integer{0}},
      {"bit32.arshift(-1, -4)", lua_Integer{0xFFFFFFF0}},
      {"bit32.arshift(-1, -32)", lua_Integer{0}},
      {"bit32.arshift(-1, math.mininteger)", lua_Integer{0}},

      // Rotations work modulo 32 in either direction.
      {"bit32.lrotate(0x80000001, 1)", lua_Integer{3}},
      {"bit32.lrotate(0x12345678, 4)", lua_Integer{0x23456781}},
      {"bit32.lrotate(0x12345678, -4)", lua_Integer{0x81234567}},
      {"bit32.lrotate(0x12345678, 36)", lua_Integer{0x23456781}},
      {"bit32.lrotate(0x12345678, 32)", lua_Integer{0x12345678}},
      {"bit32.lrotate(1, -1)", lua_Integer{0x80000000}},
      {"bit32.lrotate(1, math.mininteger)", lua_Integer{1}},
      {"bit32.lrotate(1, 2^70)", lua_Integer{1}},
      {"bit32.rrotate(0x12345678, 4)", lua_Integer{0x81234567}},
      {"bit32.rrotate(0x12345678, -36)", lua_Integer{0x23456781}},
      {"bit32.rrotate(1, 1)", lua_Integer{0x80000000}},
      {"bit32.rrotate(1, math.mininteger)", lua_Integer{1}},
      {"bit32.rrotate(-2, 33)", lua_Integer{0x7FFFFFFF}},

      // Bit fields: width defaults to 1 (also when nil); the replacement value is masked.
      {"bit32.extract(0xF0, 4, 4)", lua_Integer{0x0F}},
      {"bit32.extract(0x12345678, 8, 8)", lua_Integer{0x56}},
      {"bit32.extract(0x80000000, 31)", lua_Integer{1}},
      {"bit32.extract(5, 1)", lua_Integer{0}},
      {"bit32.extract(5, 2, nil)", lua_Integer{1}},
      {"bit32.extract(-1, 0, 32)", lua_Integer{0xFFFFFFFF}},
      {"bit32.extract(0xF0, 4.9, 4.2)", lua_Integer{0x0F}},
      {"bit32.replace(0, 1, 31)", lua_Integer{0x80000000}},
      {"bit32.replace(0, 3, 0)", lua_Integer{1}},
      {"bit32.replace(-1, 0, 4, 8)", lua_Integer{0xFFFFF00F}},
      {"bit32.replace(0x12345678, 0xABCD, 16, 16)", lua_Integer{0xABCD5678}},
      {"bit32.replace(0xFF, 0x1F0, 4, 4)", lua_Integer{0x0F}},
      {"bit32.replace(0, -1, 0, 32)", lua_Integer{0xFFFFFFFF}},
      {"bit32.replace(0xFFFFFFFF, 0, 0, 32)", lua_Integer{0}},
  };

  StatePtr state = newStateWithBit32();
  lua_State* L = state.get();
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.expr);
    // Drops the previous row's result, so that the count and index 1 below concern this row alone.
    lua_settop(L, 0);
    // The added return makes the expression a chunk whose values stay on the stack. If the chunk
    // fails, its error message is on top instead, and that is what gets printed.
    ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.expr).c_str()), LUA_OK)
        << lua_tostring(L, -1);
    ASSERT_EQ(lua_gettop(L), 1);
    if (const bool* expected = std::get_if<bool>(&c.expected)) {
      ASSERT_TRUE(lua_isboolean(L, 1));
      EXPECT_EQ(lua_toboolean(L, 1) != 0, *expected);
    } else {
      // lua_isinteger looks at the subtype, so a float such as 1.0 fails here even though it
      // equals the expected number.
      ASSERT_TRUE(lua_isinteger(L, 1))
          << "got " << luaL_typename(L, 1) << " " << lua_tostring(L, 1);
      // Results are unsigned 32-bit values held in a wider integer: all bits set must read as
      // 4294967295, not as -1.
      EXPECT_EQ(lua_tointeger(L, 1), std::get<lua_Integer>(c.expected));
    }
  }
}

struct ErrorCase {
  const char* statement;
  const char* message;
};

// A field must end within 32 bits: extract(1, 31, 2) would need bit 32, and 31 + 2 = 33 is
// refused. The row with math.maxinteger twice has a sum that does not fit a lua_Integer, and the
// same error is still expected. A negative field or a width below 1 is reported against its
// argument number instead.
TEST(Bit32, ErrorsMatchLua52) {
  // Run as call statements, not tail calls, so the error names the function.
  const std::vector<ErrorCase> cases = {
      {"bit32.band(1, 'x')", "bad argument #2 to 'band' (number expected, got string)"},
      {"bit32.bor({})", "bad argument #1 to 'bor' (number expected, got table)"},
      {"bit32.btest(true)", "bad argument #1 to 'btest' (number expected, got boolean)"},
      {"bit32.bnot()", "bad argument #1 to 'bnot' (number expected, got no value)"},
      {"bit32.lshift(1)", "bad argument #2 to 'lshift' (number expected, got no value)"},
      {"bit32.extract(1, 'a')", "bad argument #2 to 'extract' (number expected, got string)"},
      {"bit32.extract(1, -1)", "bad argument #2 to 'extract' (field cannot be negative)"},
      {"bit32.extract(1, 0, 0)", "bad argument #3 to 'extract' (width must be positive)"},
      {"bit32.replace(1, 1, -1)", "bad argument #3 to 'replace' (field cannot be negative)"},
      {"bit32.replace(1, 1, 0, -5)", "bad argument #4 to 'replace' (width must be positive)"},
      {"bit32.extract(1, 32)", "trying to access non-existent bits"},
      {"bit32.extract(1, 31, 2)", "trying to access non-existent bits"},
      {"bit32.extract(1, 0, 33)", "trying to access non-existent bits"},
      {"bit32.extract(1, math.maxinteger, math.maxinteger)", "trying to access non-existent bits"},
      {"bit32.replace(1, 1, 30, 3)", "trying to access non-existent bits"},
  };

  StatePtr state = newStateWithBit32();
  lua_State* L = state.get();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.statement);
    lua_settop(L, 0);
    ASSERT_NE(luaL_dostring(L, c.statement), LUA_OK);
    // The pointer refers to a string owned by the Lua stack, so it is good only until the next row
    // clears the stack. It is checked for null first because an error value need not be a string,
    // and std::string cannot be built from null.
    const char* message = lua_tostring(L, -1);
    ASSERT_NE(message, nullptr);
    // Searches for the text instead of comparing the whole, since Lua can put the chunk name and
    // line before the message.
    EXPECT_NE(std::string(message).find(c.message), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace brindle::lua
