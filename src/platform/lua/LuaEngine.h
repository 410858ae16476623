#pragma once

// The engine module "luaLib": Lua 5.4 behind nine primitives. Nothing outside this folder
// includes the Lua headers; the host reaches the engine through `hlua::LuaLib` only.
namespace brindle::lua {

// Adds the module's primitives to the native module registry.
void registerLuaLibModule();

}  // namespace brindle::lua
