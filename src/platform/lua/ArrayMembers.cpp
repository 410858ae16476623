/*
 * Implements the array members as Lua C functions and builds the metatable that offers them. Each
 * member takes the array at stack index 1, checks and measures it through lengthOf and, sort
 * aside, moves items by raw access. pushArrayMetatable puts the members in a table held by the
 * __index closure, so a:push(v) finds push through arrayIndex and then calls it with the array as
 * first argument. Its first call also saves the library's sort, which the sort member needs.
 */
#include "platform/lua/ArrayMembers.h"

#include <atomic>
#include <cstring>

#include <lua.hpp>

// The members work on the table's raw items, as the array is a plain sequence. They raise Lua
// errors and hold nothing with a destructor.
namespace brindle::lua {

namespace {

// A plain C function belongs to no single Lua state, so one copy serves them all. Relaxed order is
// enough because no other data is published with the pointer.
std::atomic<lua_CFunction> librarySort{nullptr};

// Raises a Lua error unless argument 1 is a table. The raw length ignores any __len.
lua_Integer lengthOf(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  return static_cast<lua_Integer>(lua_rawlen(L, 1));
}

// A new empty table with the metatable of the array at index 1, on top of the stack.
void newLike(lua_State* L, lua_Integer size) {
  // The size is only a hint: from 2^24 up it is dropped and the table grows as it is filled.
  lua_createtable(L, size > 0 && size < (1 << 24) ? static_cast<int>(size) : 0, 0);
  if (lua_getmetatable(L, 1)) lua_setmetatable(L, -2);
}

// Compares as Lua's == does, so __eq may run script code. valueIndex must be positive, as the
// pushed item would shift a negative one.
bool equalsAt(lua_State* L, lua_Integer i, int valueIndex) {
  lua_rawgeti(L, 1, i);
  bool equal = lua_compare(L, -1, valueIndex, LUA_OPEQ);
  lua_pop(L, 1);
  return equal;
}

// Moves items [from, n] one place down, leaving n empty.
void closeGap(lua_State* L, lua_Integer from, lua_Integer n) {
  for (lua_Integer i = from; i < n; ++i) {
    lua_rawgeti(L, 1, i + 1);
    lua_rawseti(L, 1, i);
  }
  // Clearing the last place is what shortens the sequence; otherwise the last item would stand
  // there twice.
  lua_pushnil(L);
  lua_rawseti(L, 1, n);
}

// A position argument as string.sub reads it: negative counts from the end.
lua_Integer position(lua_Integer pos, lua_Integer n) {
  // With n = 5, -2 gives 4 and -6 gives 0. Positions past n are returned as they are, so the
  // callers clamp them.
  if (pos >= 0) return pos;
  if (-pos > n) return 0;
  return n + pos + 1;
}

int push(lua_State* L) {
  lua_Integer n = lengthOf(L);
  int top = lua_gettop(L);
  for (int i = 2; i <= top; ++i) {
    // Argument i goes to n + i - 1: with three items, push(x, y) fills 4 and 5 and returns 5.
    lua_pushvalue(L, i);
    lua_rawseti(L, 1, n + i - 1);
  }
  lua_pushinteger(L, n + top - 1);
  return 1;
}

int pop(lua_State* L) {
  lua_Integer n = lengthOf(L);
  // An empty array returns no value, which a script reads as nil.
  if (n == 0) return 0;
  lua_rawgeti(L, 1, n);
  lua_pushnil(L);
  lua_rawseti(L, 1, n);
  return 1;
}

int shift(lua_State* L) {
  lua_Integer n = lengthOf(L);
  if (n == 0) return 0;
  // The first item stays on the stack as the result while closeGap moves the others.
  lua_rawgeti(L, 1, 1);
  closeGap(L, 1, n);
  return 1;
}

int unshift(lua_State* L) {
  lua_Integer n = lengthOf(L);
  int k = lua_gettop(L) - 1;
  // Runs from the end so that no item is overwritten before it has moved: with n = 3 and k = 2, 3
  // goes to 5, then 2 to 4, then 1 to 3.
  for (lua_Integer i = n; i >= 1; --i) {
    lua_rawgeti(L, 1, i);
    lua_rawseti(L, 1, i + k);
  }
  for (int j = 1; j <= k; ++j) {
    lua_pushvalue(L, j + 1);
    lua_rawseti(L, 1, j);
  }
  lua_pushinteger(L, n + k);
  return 1;
}

int insert(lua_State* L) {
  lua_Integer n = lengthOf(L);
  lua_Integer pos = luaL_checkinteger(L, 2);
  // One unsigned comparison covers both ends: with n = 3, position 4 gives 3 and passes, while 0
  // wraps to a huge number and fails.
  luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(n), 2,
                "position out of bounds");
  luaL_checkany(L, 3);
  for (lua_Integer i = n; i >= pos; --i) {
    lua_rawgeti(L, 1, i);
    lua_rawseti(L, 1, i + 1);
  }
  lua_pushvalue(L, 3);
  lua_rawseti(L, 1, pos);
  lua_pushinteger(L, n + 1);
  return 1;
}

int removeAt(lua_State* L) {
  lua_Integer n = lengthOf(L);
  lua_Integer pos = luaL_optinteger(L, 2, n);
  // The default position skips the check, so an empty array, where it is 0, raises no error.
  if (pos != n) {
    luaL_argcheck(L, static_cast<lua_Unsigned>(pos) - 1u <= static_cast<lua_Unsigned>(n), 2,
                  "position out of bounds");
  }
  lua_rawgeti(L, 1, pos);
  // Position n + 1 passes the check too, but lies outside the items, so nothing is moved.
  if (pos >= 1 && pos <= n) closeGap(L, pos, n);
  return 1;
}

int remove(lua_State* L) {
  lua_Integer n = lengthOf(L);
  luaL_checkany(L, 2);
  for (lua_Integer i = 1; i <= n; ++i) {
    if (equalsAt(L, i, 2)) {
      // Returning right after the gap is closed leaves later equal items in place.
      closeGap(L, i, n);
      lua_pushboolean(L, 1);
      return 1;
    }
  }
  lua_pushboolean(L, 0);
  return 1;
}

int indexOf(lua_State* L) {
  lua_Integer n = lengthOf(L);
  luaL_checkany(L, 2);
  lua_Integer from = position(luaL_optinteger(L, 3, 1), n);
  // A start before the first item, such as -9 with n = 5, searches from 1; one past the end finds
  // nothing.
  for (lua_Integer i = from < 1 ? 1 : from; i <= n; ++i) {
    if (equalsAt(L, i, 2)) {
      lua_pushinteger(L, i);
      return 1;
    }
  }
  luaL_pushfail(L);
  return 1;
}

int lastIndexOf(lua_State* L) {
  lua_Integer n = lengthOf(L);
  luaL_checkany(L, 2);
  lua_Integer from = position(luaL_optinteger(L, 3, n), n);
  // Here a start past the end is pulled back to n, and one before the first item finds nothing.
  for (lua_Integer i = from > n ? n : from; i >= 1; --i) {
    if (equalsAt(L, i, 2)) {
      lua_pushinteger(L, i);
      return 1;
    }
  }
  luaL_pushfail(L);
  return 1;
}

int contains(lua_State* L) {
  lua_Integer n = lengthOf(L);
  luaL_checkany(L, 2);
  for (lua_Integer i = 1; i <= n; ++i) {
    if (equalsAt(L, i, 2)) {
      lua_pushboolean(L, 1);
      return 1;
    }
  }
  lua_pushboolean(L, 0);
  return 1;
}

int join(lua_State* L) {
  lua_Integer n = lengthOf(L);
  size_t sepLength;
  const char* sep = luaL_optlstring(L, 2, ",", &sepLength);
  // Drops extra arguments and keeps the separator at index 2 before the buffer starts to use the
  // stack.
  lua_settop(L, 2);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (lua_Integer i = 1; i <= n; ++i) {
    if (i > 1) luaL_addlstring(&b, sep, sepLength);
    lua_rawgeti(L, 1, i);
    luaL_tolstring(L, -1, nullptr);
    // Puts the string over the raw item, so that luaL_addvalue takes exactly one value and the
    // stack is level again, as the buffer requires.
    lua_replace(L, -2);
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  return 1;
}

int slice(lua_State* L) {
  lua_Integer n = lengthOf(L);
  lua_Integer i = position(luaL_optinteger(L, 2, 1), n);
  lua_Integer j = position(luaL_optinteger(L, 3, n), n);
  if (i < 1) i = 1;
  if (j > n) j = n;
  // With n = 5, slice(2, -2) has j = 4 and copies items 2 to 4 to places 1 to 3. When j is below i
  // the result is empty.
  newLike(L, j >= i ? j - i + 1 : 0);
  for (lua_Integer k = i; k <= j; ++k) {
    lua_rawgeti(L, 1, k);
    lua_rawseti(L, -2, k - i + 1);
  }
  return 1;
}

int concat(lua_State* L) {
  lua_Integer n = lengthOf(L);
  // Taken before the result is pushed, so the loop over the arguments does not reach the result
  // itself.
  int top = lua_gettop(L);
  newLike(L, n);
  int result = lua_gettop(L);
  lua_Integer next = 1;
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, 1, i);
    lua_rawseti(L, result, next++);
  }
  for (int arg = 2; arg <= top; ++arg) {
    // A table argument is opened one level only; tables inside it are appended as items.
    if (lua_type(L, arg) == LUA_TTABLE) {
      lua_Integer m = static_cast<lua_Integer>(lua_rawlen(L, arg));
      for (lua_Integer i = 1; i <= m; ++i) {
        lua_rawgeti(L, arg, i);
        lua_rawseti(L, result, next++);
      }
    } else {
      lua_pushvalue(L, arg);
      lua_rawseti(L, result, next++);
    }
  }
  return 1;
}

int copy(lua_State* L) {
  lua_Integer n = lengthOf(L);
  newLike(L, n);
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, 1, i);
    lua_rawseti(L, -2, i);
  }
  return 1;
}

int reverse(lua_State* L) {
  lua_Integer n = lengthOf(L);
  for (lua_Integer i = 1, j = n; i < j; ++i, --j) {
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, j);
    // The item from j is on top and goes to i first, then the one from i goes to j. With n = 5 the
    // pairs are 1 and 5, 2 and 4, and the middle stays.
    lua_rawseti(L, 1, i);
    lua_rawseti(L, 1, j);
  }
  lua_settop(L, 1);
  return 1;
}

int sort(lua_State* L) {
  lengthOf(L);
  lua_CFunction library = librarySort.load(std::memory_order_relaxed);
  if (library == nullptr) return luaL_error(L, "sort is not available");
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  // Pads a missing comparator with nil, so index 2 can be tested below.
  lua_settop(L, 2);
  lua_pushcfunction(L, library);
  lua_pushvalue(L, 1);
  if (lua_isnil(L, 2)) {
    lua_call(L, 1, 0);
  } else {
    lua_pushvalue(L, 2);
    lua_call(L, 2, 0);
  }
  lua_settop(L, 1);
  return 1;
}

// map and filter: a new array from f(item, position).
int mapOrFilter(lua_State* L, bool filter) {
  lua_Integer n = lengthOf(L);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  // Fixes the stack at two values, so the new array lands at index 3, where the loop writes.
  lua_settop(L, 2);
  newLike(L, filter ? 0 : n);
  lua_Integer next = 1;
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_pushvalue(L, 2);
    lua_rawgeti(L, 1, i);
    lua_pushinteger(L, i);
    lua_call(L, 2, 1);
    if (!filter) {
      // A nil from f leaves a hole at i, as map keeps each position.
      lua_rawseti(L, 3, i);
    } else if (lua_toboolean(L, -1)) {
      lua_pop(L, 1);
      // The call consumed the item, so it is read again; a change f made at this place is what
      // gets kept.
      lua_rawgeti(L, 1, i);
      lua_rawseti(L, 3, next++);
    } else {
      lua_pop(L, 1);
    }
  }
  return 1;
}

int map(lua_State* L) { return mapOrFilter(L, false); }
int filter(lua_State* L) { return mapOrFilter(L, true); }

// __index: `length`, then the members (upvalue 1).
int arrayIndex(lua_State* L) {
  // Lua asks here only for keys the table lacks, so a number past the end ends up as nil.
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  size_t len;
  const char* key = lua_tolstring(L, 2, &len);
  if (len == 6 && std::memcmp(key, "length", 6) == 0) {
    lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
    return 1;
  }
  if (lua_type(L, lua_upvalueindex(1)) != LUA_TTABLE) return 0;
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  return 1;
}

}  // namespace

void pushArrayMetatable(lua_State* L) {
  if (librarySort.load(std::memory_order_relaxed) == nullptr) {
    // Opens a fresh copy of the library, so a script that replaced table.sort does not affect the
    // arrays.
    luaopen_table(L);
    if (lua_getfield(L, -1, "sort") == LUA_TFUNCTION) {
      librarySort.store(lua_tocfunction(L, -1), std::memory_order_relaxed);
    }
    // Removes the field and the library table, leaving the stack as it was.
    lua_pop(L, 2);
  }
  static const luaL_Reg members[] = {
      {"push", push},         {"pop", pop},
      {"shift", shift},       {"unshift", unshift},
      {"insert", insert},     {"removeAt", removeAt},
      {"remove", remove},     {"indexOf", indexOf},
      {"lastIndexOf", lastIndexOf}, {"contains", contains},
      {"join", join},         {"slice", slice},
      {"concat", concat},     {"copy", copy},
      {"reverse", reverse},   {"sort", sort},
      {"map", map},           {"filter", filter},
      {nullptr, nullptr},
  };
  lua_createtable(L, 0, 2);
  lua_createtable(L, 0, static_cast<int>(sizeof(members) / sizeof(members[0]) - 1));
  luaL_setfuncs(L, members, 0);
  // The closure takes the member table off the stack as its upvalue 1, and setfield then stores
  // the closure in the metatable left on top.
  lua_pushcclosure(L, arrayIndex, 1);
  lua_setfield(L, -2, "__index");
}

// Each metatable has its own closure, but they share this function, so comparing the pointer
// recognises them all.
bool isArrayIndex(lua_CFunction f) { return f == arrayIndex; }

}  // namespace brindle::lua
