/*
 * Narrows a script's debug library to changes that C code can withstand. guardDebugLibrary copies
 * the policy's callbacks and the library's own sethook into process-wide atomics, then overwrites
 * six entries of the table. Each guard checks its arguments, asks a callback where the answer
 * depends on the host, and then makes the ordinary Lua API call or raises an error. The registry
 * view instead goes through metamethods on an empty table.
 */
#include "platform/lua/DebugGuards.h"

#include <atomic>

#include <lua.hpp>

// Called by Lua; they raise Lua errors and hold nothing with a destructor.
namespace brindle::lua {

namespace {

// Shared by every Lua state in the process, so the latest guardDebugLibrary call decides for all.
// Relaxed order is enough: each holds a lone function pointer and publishes no other data.
std::atomic<bool (*)(lua_CFunction)> checksUpvalues{nullptr};
std::atomic<void (*)(lua_State*)> hookChanged{nullptr};
std::atomic<void (*)(lua_State*)> upvalueReplaced{nullptr};
std::atomic<bool (*)(lua_State*, int, int)> keepsUserValue{nullptr};
std::atomic<lua_CFunction> librarySethook{nullptr};

// The thread argument that several debug functions take first.
lua_State* threadArgument(lua_State* L, int& arg) {
  if (lua_isthread(L, 1)) {
    arg = 1;
    return lua_tothread(L, 1);
  }
  // The offset shifts later positions: setlocal finds its level at index 2 after a thread, at
  // index 1 without one.
  arg = 0;
  return L;
}

int setupvalue(lua_State* L) {
  luaL_checkany(L, 3);
  int n = static_cast<int>(luaL_checkinteger(L, 2));
  luaL_checktype(L, 1, LUA_TFUNCTION);
  if (lua_iscfunction(L, 1)) {
    auto ours = checksUpvalues.load(std::memory_order_relaxed);
    lua_CFunction f = lua_tocfunction(L, 1);
    if (!ours || !ours(f)) return luaL_argerror(L, 1, "upvalues of a library function cannot be changed");
    // Told before the write, so no closure runs with a swapped upvalue while the host still takes
    // its upvalues as original.
    if (auto replaced = upvalueReplaced.load(std::memory_order_relaxed)) replaced(L);
  }
  const char* name = lua_setupvalue(L, 1, n);
  if (name == nullptr) return 0;
  lua_pushstring(L, name);
  return 1;
}

int setmetatable(lua_State* L) {
  int t = lua_type(L, 2);
  luaL_argexpected(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table");
  if (lua_type(L, 1) == LUA_TUSERDATA) {
    return luaL_argerror(L, 1, "the metatable of a userdata cannot be changed");
  }
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

int setuservalue(lua_State* L) {
  luaL_checktype(L, 1, LUA_TUSERDATA);
  luaL_checkany(L, 2);
  int n = static_cast<int>(luaL_optinteger(L, 3, 1));
  // Drops the index argument, already read into n, so that the new value is on top for
  // lua_setiuservalue.
  lua_settop(L, 2);
  auto keeps = keepsUserValue.load(std::memory_order_relaxed);
  if ((keeps && keeps(L, 1, n)) || !lua_setiuservalue(L, 1, n)) luaL_pushfail(L);
  return 1;
}

int setlocal(lua_State* L) {
  int arg;
  lua_State* L1 = threadArgument(L, arg);
  lua_Debug ar;
  int level = static_cast<int>(luaL_checkinteger(L, arg + 1));
  int n = static_cast<int>(luaL_checkinteger(L, arg + 2));
  if (!lua_getstack(L1, level, &ar)) return luaL_argerror(L, arg + 1, "level out of range");
  luaL_checkany(L, arg + 3);
  lua_getinfo(L1, "S", &ar);
  if (ar.what[0] == 'C') return luaL_argerror(L, arg + 1, "locals of a C function cannot be changed");
  lua_settop(L, arg + 3);
  // lua_setlocal takes the value from the top of the target thread's stack, which may be full.
  if (L != L1 && !lua_checkstack(L1, 1)) return luaL_error(L, "stack overflow");
  lua_xmove(L, L1, 1);
  const char* name = lua_setlocal(L1, &ar, n);
  // Without such a local the value was not popped and would stay on the other thread's stack; the
  // null name then becomes nil.
  if (name == nullptr) lua_pop(L1, 1);
  lua_pushstring(L, name);
  return 1;
}

// The registry view: named entries only (integer references and light userdata keys are the
// engine's own bookkeeping), read-only.
char registryViewKey;

int registryViewIndex(lua_State* L) {
  if (lua_type(L, 2) != LUA_TSTRING) return 0;
  lua_pushvalue(L, 2);
  lua_rawget(L, LUA_REGISTRYINDEX);
  return 1;
}

int registryViewNewIndex(lua_State* L) { return luaL_error(L, "the registry is read-only"); }

int registryViewNext(lua_State* L) {
  lua_settop(L, 2);
  lua_replace(L, 1);  // the key; the view itself is not needed
  while (lua_next(L, LUA_REGISTRYINDEX)) {
    if (lua_type(L, -2) == LUA_TSTRING) return 2;
    // Drops the value but keeps the key, from which lua_next continues.
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  return 1;
}

int registryViewPairs(lua_State* L) {
  lua_pushcfunction(L, registryViewNext);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

int getregistry(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &registryViewKey) == LUA_TTABLE) return 1;
  lua_pop(L, 1);
  // Stays empty, so ordinary reads and writes miss and reach the metamethods.
  lua_createtable(L, 0, 0);
  lua_createtable(L, 0, 4);
  lua_pushcfunction(L, registryViewIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, registryViewNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, registryViewPairs);
  lua_setfield(L, -2, "__pairs");
  lua_pushliteral(L, "registry");
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, -2);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &registryViewKey);
  return 1;
}

int sethook(lua_State* L) {
  int arg;
  lua_State* L1 = threadArgument(L, arg);
  if (!lua_isnoneornil(L, arg + 1)) {
    // Checked here, so that an argument error names this function.
    luaL_checktype(L, arg + 1, LUA_TFUNCTION);
    luaL_checkstring(L, arg + 2);
    luaL_optinteger(L, arg + 3, 0);
  }
  lua_CFunction library = librarySethook.load(std::memory_order_relaxed);
  if (library == nullptr) return luaL_error(L, "debug.sethook is not available");
  int n = lua_gettop(L);
  lua_pushcfunction(L, library);
  lua_insert(L, 1);
  lua_call(L, n, 0);
  // Runs after the library has set the script's hook, so a stop hook put back here is the one that
  // remains.
  if (auto changed = hookChanged.load(std::memory_order_relaxed)) changed(L1);
  return 0;
}

}  // namespace

void guardDebugLibrary(lua_State* L, const DebugPolicy& policy) {
  checksUpvalues.store(policy.checksUpvalues, std::memory_order_relaxed);
  hookChanged.store(policy.hookChanged, std::memory_order_relaxed);
  upvalueReplaced.store(policy.upvalueReplaced, std::memory_order_relaxed);
  keepsUserValue.store(policy.keepsUserValue, std::memory_order_relaxed);
  int debug = lua_gettop(L);
  // On a table already guarded, storing this guard as the library's function would make it call
  // itself without end.
  if (lua_getfield(L, debug, "sethook") == LUA_TFUNCTION && lua_tocfunction(L, -1) &&
      lua_tocfunction(L, -1) != sethook) {
    librarySethook.store(lua_tocfunction(L, -1), std::memory_order_relaxed);
  }
  lua_pop(L, 1);
  const luaL_Reg guards[] = {
      {"setupvalue", setupvalue}, {"setmetatable", setmetatable}, {"setlocal", setlocal},
      {"getregistry", getregistry}, {"sethook", sethook},         {"setuservalue", setuservalue},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, guards, 0);
}

}  // namespace brindle::lua
