#pragma once

#include <cstdint>

struct lua_State;

namespace brindle::lua {

// Lua's standard libraries of one state, each opened when a script first needs it.
//
// Opening every library costs a fresh state more than everything else it does, and most
// states (a web page, a script thread) read one or two of them. So `base` and `string` (whose
// metatable gives every string its methods) open at once and the others when a script first
// reads or writes their global name. While any is still closed, the globals table carries a
// metatable of ours that opens them, and the functions through which a script could see that
// (`getmetatable`, `setmetatable`, `rawget`, `rawset`, `next` and `pairs` on the globals
// table) first open everything, so a script sees the globals as if all had opened at start.
// Reading `package` or `debug`, which show the loaded-modules table and the registry, opens
// everything too. What is left to see is the memory the state uses and the identity
// `select(1, pairs({})) == next`, which no longer holds.
//
// A library that opens late never replaces a global the state has set meanwhile: the host's
// globals stay, and when `package` opens after the module loader chunk has defined its own
// `require`, that one stays. Lua's own `require` is always `package.___oldrequire` too, where
// the loader chunk calls it.
//
// With `base` come two hidden globals for the loader chunk, which takes them out of the
// globals before any script runs: `___stdlib(name)`, a library's table whatever the script
// has done to the globals (opened if it was not; "_LOADED" gives the loaded-modules table),
// and `___where(level)`, the source and current line of a function on the stack, as
// `debug.getinfo(level, "Sl")` gives them.
class StandardLibraries {
 public:
  // Called with a library's table on top of the stack right after it opened; `name` is the
  // library's name in `open`'s list ("base", "package", ...).
  using Adapt = void (*)(lua_State* L, const char* name);
  // The state's libraries, from inside a call into the state.
  using Finder = StandardLibraries* (*)(lua_State* L);

  StandardLibraries(Adapt adapt, Finder finder);
  StandardLibraries(const StandardLibraries&) = delete;
  StandardLibraries& operator=(const StandardLibraries&) = delete;

  // Whether `name` is a library this class opens.
  static bool known(const char* name);
  // Opens the named libraries (names this class knows); when `base` is among them, the rest as
  // said above. Raises Lua errors (memory); call it protected.
  void open(lua_State* L, const char* const* names, int count);
  // Whether a library is still waiting to be opened.
  bool pending() const { return pending_ != 0; }

 private:
  void openOne(lua_State* L, int index);
  void openAll(lua_State* L);
  // Opens what a script's use of the global name at `key` needs, if that name waits.
  void openForGlobal(lua_State* L, int key);
  void installLazyGlobals(lua_State* L);
  void finishIfDone(lua_State* L);

  static StandardLibraries& of(lua_State* L);
  static bool isGlobals(lua_State* L, int arg);
  static void openIfGlobals(lua_State* L, int arg);
  static void openForGlobalIn(lua_State* L, int table, int key);
  static int globalsIndex(lua_State* L);
  static int globalsNewIndex(lua_State* L);
  static int globalsPairs(lua_State* L);
  static int getmetatable(lua_State* L);
  static int setmetatable(lua_State* L);
  static int rawget(lua_State* L);
  static int rawset(lua_State* L);
  static int next(lua_State* L);
  static int stdlib(lua_State* L);
  static int where(lua_State* L);

  Adapt adapt_;
  uint32_t pending_ = 0;
};

}  // namespace brindle::lua
