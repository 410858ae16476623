#include "platform/lua/StandardLibraries.h"

#include <atomic>
#include <cstring>

#include <lua.hpp>

#include "platform/lua/Bit32.h"

// Every function here is called by Lua or inside a protected call and raises Lua errors:
// nothing in them has a destructor to run, so a longjmp through them leaves nothing behind.
namespace brindle::lua {

namespace {

struct Library {
  const char* name;    // the name in the host's list
  const char* global;  // the global and the loaded-modules key
  lua_CFunction open;
  bool showsAll;  // seeing it shows the loaded-modules table or the registry
};

// In the order they open when all open at once.
constexpr Library kLibraries[] = {
    {"base", "_G", luaopen_base, false},
    {"debug", LUA_DBLIBNAME, luaopen_debug, true},
    {"io", LUA_IOLIBNAME, luaopen_io, false},
    {"math", LUA_MATHLIBNAME, luaopen_math, false},
    {"os", LUA_OSLIBNAME, luaopen_os, false},
    {"package", LUA_LOADLIBNAME, luaopen_package, true},
    {"string", LUA_STRLIBNAME, luaopen_string, false},
    {"table", LUA_TABLIBNAME, luaopen_table, false},
    {"bit32", "bit32", luaopenBit32, false},
    {"coroutine", LUA_COLIBNAME, luaopen_coroutine, false},
    {"utf8", LUA_UTF8LIBNAME, luaopen_utf8, false},
};
constexpr int kCount = sizeof(kLibraries) / sizeof(kLibraries[0]);
constexpr int kGlobalsSize = 48;
constexpr int kBase = 0;
constexpr int kString = 6;

int indexOf(const char* name) {
  for (int i = 0; i < kCount; ++i) {
    if (std::strcmp(kLibraries[i].name, name) == 0) return i;
  }
  return -1;
}

std::atomic<StandardLibraries::Finder> finder{nullptr};

}  // namespace

StandardLibraries::StandardLibraries(Adapt adapt, Finder find) : adapt_(adapt) {
  finder.store(find, std::memory_order_relaxed);
}

bool StandardLibraries::known(const char* name) { return indexOf(name) >= 0; }

StandardLibraries& StandardLibraries::of(lua_State* L) {
  return *finder.load(std::memory_order_relaxed)(L);
}

void StandardLibraries::open(lua_State* L, const char* const* names, int count) {
  int top = lua_gettop(L);
  uint32_t wanted = 0;
  for (int i = 0; i < count; ++i) {
    int at = indexOf(names[i]);
    if (at >= 0) wanted |= 1u << at;
  }
  // Without `base` there is nothing to hang the late opening on, and a second call finds the
  // globals already dressed: then everything named opens now, a library that waits included.
  bool lazy = (wanted & (1u << kBase)) && pending_ == 0;
  if (lazy) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lazy = lua_getmetatable(L, -1) == 0;
    // A state's globals table starts empty and would be grown six times over while `base`
    // fills it: an untouched one is replaced by one made at the size an instance's globals
    // reach (the libraries, `Lib`, the loader's `require` and `print`). Libraries open before
    // the host loads any chunk, so nothing holds the old one.
    lua_pushnil(L);
    if (lazy && lua_next(L, top + 1) == 0) {
      lua_createtable(L, 0, kGlobalsSize);
      lua_rawseti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    }
    lua_settop(L, top);
  }
  for (int i = 0; i < count; ++i) {
    int at = indexOf(names[i]);
    if (at < 0 || !(wanted & (1u << at))) continue;
    wanted &= ~(1u << at);
    if (lazy && at != kBase && at != kString) {
      pending_ |= 1u << at;
    } else {
      openOne(L, at);
    }
  }
  if (lazy && pending_ != 0) installLazyGlobals(L);
  finishIfDone(L);
  lua_settop(L, top);
}

void StandardLibraries::openOne(lua_State* L, int at) {
  const Library& lib = kLibraries[at];
  bool wasPending = pending_ & (1u << at);
  pending_ &= ~(1u << at);
  int top = lua_gettop(L);
  luaL_checkstack(L, 8, nullptr);
  const int globals = top + 1, savedRequire = top + 2, loaded = top + 3, module = top + 4;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  bool isPackage = lib.open == luaopen_package;
  if (isPackage) {
    lua_pushliteral(L, "require");
    lua_rawget(L, globals);
  } else {
    lua_pushnil(L);
  }
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  if (lua_getfield(L, loaded, lib.global) == LUA_TNIL) {
    lua_pop(L, 1);
    lua_pushcfunction(L, lib.open);
    lua_pushstring(L, lib.global);
    lua_call(L, 1, 1);
    lua_pushvalue(L, module);
    lua_setfield(L, loaded, lib.global);
  }
  if (adapt_) adapt_(L, lib.name);
  lua_settop(L, module);
  if (at == kBase) {
    lua_pushliteral(L, "___stdlib");
    lua_pushcfunction(L, stdlib);
    lua_rawset(L, globals);
    lua_pushliteral(L, "___where");
    lua_pushcfunction(L, where);
    lua_rawset(L, globals);
  }
  // A late library leaves a global that was set meanwhile as it is.
  lua_pushstring(L, lib.global);
  bool taken = wasPending && lua_rawget(L, globals) != LUA_TNIL;
  lua_settop(L, module);
  if (!taken) {
    lua_pushstring(L, lib.global);
    lua_pushvalue(L, module);
    lua_rawset(L, globals);
  }
  if (isPackage) {
    lua_pushliteral(L, "require");
    lua_rawget(L, globals);
    lua_setfield(L, module, "___oldrequire");
    if (!lua_isnil(L, savedRequire)) {
      lua_pushliteral(L, "require");
      lua_pushvalue(L, savedRequire);
      lua_rawset(L, globals);
    }
  }
  lua_settop(L, top);
}

void StandardLibraries::openAll(lua_State* L) {
  for (int i = 0; i < kCount; ++i) {
    if (pending_ & (1u << i)) openOne(L, i);
  }
}

void StandardLibraries::finishIfDone(lua_State* L) {
  if (pending_ != 0) return;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  if (lua_getmetatable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setmetatable(L, -2);
  }
  lua_pop(L, 1);
}

void StandardLibraries::openForGlobal(lua_State* L, int key) {
  if (pending_ == 0 || lua_type(L, key) != LUA_TSTRING) return;
  const char* name = lua_tostring(L, key);
  for (int i = 0; i < kCount; ++i) {
    if (!(pending_ & (1u << i)) || std::strcmp(kLibraries[i].global, name) != 0) continue;
    if (kLibraries[i].showsAll) {
      openAll(L);
    } else {
      openOne(L, i);
    }
    finishIfDone(L);
    return;
  }
}

void StandardLibraries::installLazyGlobals(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  int globals = lua_gettop(L);
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, globalsIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, globalsNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, globalsPairs);
  lua_setfield(L, -2, "__pairs");
  lua_setmetatable(L, globals);
  static const luaL_Reg functions[] = {
      {"getmetatable", getmetatable}, {"setmetatable", setmetatable}, {"rawget", rawget},
      {"rawset", rawset},             {"next", next},
  };
  for (const luaL_Reg& f : functions) {
    lua_pushstring(L, f.name);
    lua_pushcfunction(L, f.func);
    lua_rawset(L, globals);
  }
  lua_settop(L, globals - 1);
}

// Whether the value at `arg` is the globals table.
bool StandardLibraries::isGlobals(lua_State* L, int arg) {
  if (lua_type(L, arg) != LUA_TTABLE) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  bool globals = lua_rawequal(L, arg, -1);
  lua_pop(L, 1);
  return globals;
}

// Opens everything when the argument at `arg` is the globals table.
void StandardLibraries::openIfGlobals(lua_State* L, int arg) {
  StandardLibraries& self = of(L);
  if (self.pending_ == 0 || !isGlobals(L, arg)) return;
  self.openAll(L);
  self.finishIfDone(L);
}

// Opens what the key at `key` names when the table at `table` is the globals table.
void StandardLibraries::openForGlobalIn(lua_State* L, int table, int key) {
  StandardLibraries& self = of(L);
  if (self.pending_ != 0 && isGlobals(L, table)) self.openForGlobal(L, key);
}

int StandardLibraries::globalsIndex(lua_State* L) {
  of(L).openForGlobal(L, 2);
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int StandardLibraries::globalsNewIndex(lua_State* L) {
  of(L).openForGlobal(L, 2);
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

int StandardLibraries::globalsPairs(lua_State* L) {
  openIfGlobals(L, 1);
  lua_pushcfunction(L, next);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

// The base library's functions of the same names, once the globals show everything.
int StandardLibraries::getmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  openIfGlobals(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  luaL_getmetafield(L, 1, "__metatable");
  return 1;
}

int StandardLibraries::setmetatable(lua_State* L) {
  int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argexpected(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table");
  openIfGlobals(L, 1);
  if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) return luaL_error(L, "cannot change a protected metatable");
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

// The globals table: a key that names a waiting library opens that library.
int StandardLibraries::rawget(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  openForGlobalIn(L, 1, 2);
  lua_rawget(L, 1);
  return 1;
}

int StandardLibraries::rawset(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  openForGlobalIn(L, 1, 2);
  lua_rawset(L, 1);
  return 1;
}

int StandardLibraries::next(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  openIfGlobals(L, 1);
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int StandardLibraries::stdlib(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  if (std::strcmp(name, "_LOADED") == 0) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    return 1;
  }
  int at = indexOf(name);
  if (at < 0) return luaL_error(L, "no standard library '%s'", name);
  StandardLibraries& self = of(L);
  if (self.pending_ & (1u << at)) {
    if (kLibraries[at].showsAll) {
      self.openAll(L);
    } else {
      self.openOne(L, at);
    }
    self.finishIfDone(L);
  }
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_getfield(L, -1, kLibraries[at].global);
  return 1;
}

int StandardLibraries::where(lua_State* L) {
  lua_Integer level = luaL_checkinteger(L, 1);
  lua_Debug ar;
  if (level < 0 || level > 1000000 || !lua_getstack(L, static_cast<int>(level), &ar)) {
    lua_pushnil(L);
    return 1;
  }
  lua_getinfo(L, "Sl", &ar);
  lua_pushstring(L, ar.source);
  lua_pushinteger(L, ar.currentline);
  return 2;
}

}  // namespace brindle::lua
