#pragma once

#include <lua.hpp>

namespace brindle::lua {

// Builds the `bit32` library table (band, bor, bxor, bnot, btest, extract, replace, lshift,
// rshift, arshift, lrotate, rrotate) and leaves it on top of the stack, like the standard
// luaopen_* functions. Operands are reduced to unsigned 32-bit values and every result is a
// non-negative integer in 0..2^32-1.
int luaopenBit32(lua_State* L);

}  // namespace brindle::lua
