/*
 * Runs a chunk in a Lua state of its own and keeps the function it returns in the registry. A run
 * pushes that function, the text and perhaps a count, and takes back an integer, or -1 on error.
 */
#include "PlainLuaFunction.h"

#include <lua.hpp>

namespace brindle::bench {

PlainLuaFunction::PlainLuaFunction(const char* chunk) : L_(luaL_newstate()), fn_(LUA_NOREF) {
  luaL_openlibs(L_);
  if (luaL_loadstring(L_, chunk) != LUA_OK || lua_pcall(L_, 0, 1, 0) != LUA_OK) {
    error_ = lua_tostring(L_, -1);
    return;
  }
  fn_ = luaL_ref(L_, LUA_REGISTRYINDEX);
}

PlainLuaFunction::~PlainLuaFunction() {
  lua_close(L_);
}

int64_t PlainLuaFunction::run(const std::string& text) {
  push(text);
  return call(1);
}

int64_t PlainLuaFunction::run(const std::string& text, int64_t count) {
  push(text);
  lua_pushinteger(L_, count);
  return call(2);
}

void PlainLuaFunction::push(const std::string& text) {
  lua_rawgeti(L_, LUA_REGISTRYINDEX, fn_);
  lua_pushlstring(L_, text.data(), text.size());
}

int64_t PlainLuaFunction::call(int arguments) {
  if (lua_pcall(L_, arguments, 1, 0) != LUA_OK) {
    // Copied before the pop, since the text belongs to Lua.
    error_ = lua_tostring(L_, -1);
    lua_pop(L_, 1);
    return -1;
  }
  int64_t n = lua_tointeger(L_, -1);
  lua_pop(L_, 1);
  return n;
}

}  // namespace brindle::bench
