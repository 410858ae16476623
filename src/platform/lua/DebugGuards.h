#pragma once

struct lua_State;

// The debug library as scripts get it. Lua's own lets a script change what C code relies on:
// the upvalues of library closures (the state of `string.gmatch`, `io.lines`, `math.random`,
// `coroutine.wrap`), the metatables of userdata (a host object dressed as a file), the stack
// slots of running C functions, and the registry. Each of those is a crash in plain Lua. Here:
//
// - `debug.setupvalue` changes upvalues of Lua functions, and of the C functions that check
//   theirs on every call (the host's own); for any other C function it raises an error.
// - `debug.setmetatable` refuses full userdata (host objects, files).
// - `debug.setlocal` refuses the slots of C functions.
// - `debug.getregistry` gives a read-only view of the registry's named entries.
// - `debug.setuservalue` leaves alone the user values that C code relies on: it fails for them
//   as for a value the userdata does not have.
// - `debug.sethook` works as Lua's own, but cannot take away the hook that stops a state that
//   its owner has ended.
namespace brindle::lua {

struct DebugPolicy {
  // Whether the C function checks its upvalues on every call.
  bool (*checksUpvalues)(int (*f)(lua_State*));
  // Called after a script changed the hook of a thread.
  void (*hookChanged)(lua_State* thread);
  // Called before a script replaces an upvalue of one of the C functions that check theirs.
  void (*upvalueReplaced)(lua_State* L);
  // Whether the n-th user value of the userdata at the index is one that C code relies on.
  bool (*keepsUserValue)(lua_State* L, int idx, int n);
};

// Replaces the guarded functions of the debug library table on top of the stack.
void guardDebugLibrary(lua_State* L, const DebugPolicy& policy);

}  // namespace brindle::lua
