/*
 * Checks which standard libraries a script can see and that the loader's `require` and `print`
 * keep working when a script replaces or removes globals. The first two tests go through
 * ScriptHarness and so through a managed instance. The last two build a bare LuaLib, choose the
 * libraries and their order by hand, and terminate it themselves.
 */
#include <gtest/gtest.h>

#include "host/DefaultLuaVars.h"
#include "host/ScriptHarness.h"

namespace test {
namespace {

// An instance opens `base` and `string` at once and the other libraries when a script first
// needs them; every case runs in a fresh instance, so each sees the libraries still closed.
TEST(StandardLibraries, AFreshInstanceSeesEveryLibraryAsIfOpenedAtStart) {
  // Declared outside the loop so that /m.lua exists for every harness; the case that removes
  // `package`, `debug` and `string` requires it.
  ProjectDir project;
  project.write("/m.lua", "return 'module'");
  struct Case {
    const char* what;
    const char* lua;
    Value expected;
  };
  const std::string everyName =
      "local want = {'string', 'table', 'math', 'io', 'os', 'debug', 'package', 'coroutine', "
      "'utf8', 'bit32', '_G'} local seen = {} ";
  // Returns the first wanted name that the traversal did not meet, so a failure names the library:
  // without `os` the result is "os" instead of "all".
  const std::string check = " for _, n in ipairs(want) do if not seen[n] then return n end end return 'all'";
  const std::string byPairs = everyName + "for k in pairs(_G) do seen[k] = true end" + check;
  const std::string byNext = everyName + "for k in next, _G do seen[k] = true end" + check;
  // The cases keep raw pointers into `byPairs` and `byNext`, so both strings have to outlive the
  // array. In the first case floor(2.5) is 2 and the packed table has 2 elements, which makes 4.
  const Case cases[] = {
      {"a library read by name", "return math.floor(2.5) + #table.pack(1, 2)", 4},
      {"string methods at once", "return ('abc'):upper()", "ABC"},
      {"an unknown global reads nil", "return nothingHere == nil", true},
      {"rawget on the globals", "return rawget(_G, 'os') == os and rawget(_G, 'utf8') ~= nil", true},
      {"pairs over the globals", byPairs.c_str(), "all"},
      {"next over the globals", byNext.c_str(), "all"},
      {"the globals have no metatable", "return getmetatable(_G) == nil", true},
      {"a strict-mode metatable keeps the libraries",
       "setmetatable(_G, {__index = function(_, k) error('undefined ' .. k, 2) end}) "
       "return os.time() > 0 and coroutine.running() ~= nil and getmetatable(_G) ~= nil",
       true},
      {"an environment that falls back on the globals",
       "local env = setmetatable({}, {__index = _G}) return load('return math.huge', 'x', 't', env)() == math.huge",
       true},
      {"a script's own global of a library's name wins", "math = 5 return math", 5},
      {"the same with rawset", "rawset(_G, 'io', 7) return io", 7},
      {"a library set to nil is gone", "table = nil return table == nil", true},
      {"the same with rawset", "rawset(_G, 'utf8', nil) return utf8 == nil", true},
      {"require of a library by name", "return require('math') == math and require('bit32') == bit32", true},
      {"the loaded modules list every library",
       "return package.loaded.os == os and package.loaded.coroutine == coroutine", true},
      {"the registry's too", "return debug.getregistry()._LOADED.io == io", true},
      {"Lua's own require is kept for the loader",
       "return type(package.___oldrequire) == 'function' and package.___oldrequire ~= require", true},
      {"the loader's helpers are gone", "return ___stdlib == nil and ___where == nil and ___projectContent == nil",
       true},
      {"require and print survive a script that removes package, debug and string",
       "package, debug, string = nil, nil, nil print('x') return require('/m.lua')", "module"},
      {"a coroutine opened late is the guarded one",
       "local co = coroutine.wrap(function() coroutine.yield(1) end) return co()", 1},
  };
  for (const Case& c : cases) {
    // A new instance for each case, because some of them overwrite or delete globals such as
    // `math` and `table`.
    ScriptHarness h;
    Value got = h.run(c.lua);
    EXPECT_TRUE(same(got, c.expected)) << c.what << ": got " << got.toString() << " " << h.lastLine();
  }
}

TEST(StandardLibraries, PrintNamesTheCallerWhateverTheScriptRemoved) {
  ScriptHarness h;
  h.run("debug, string = nil, nil\nprint('x', nil)", "main");
  ASSERT_EQ(h.lines().size(), 1u);
  EXPECT_EQ(h.lastLine(), "[print main]:2: x\tnil");
}

// A state whose libraries are all open before the loader chunk runs gets Lua's own require
// from the chunk itself.
TEST(StandardLibraries, TheLoaderWorksInAStateOpenedAtOnce) {
  auto lua = hlua::LuaLib::create(nullptr);
  // The other libraries are opened before `base` and all of them before the loader chunk, the
  // reverse of an instance that opens them on demand.
  lua->loadLibs(Array::make({"debug", "package", "string", "math"}));
  lua->loadLibs(Array::make({"base"}));
  lua->execute(hlua::DefaultLuaVars::LOADER_SCRIPT, "system");
  Value got = lua->execute("return require('math') == math and package.___oldrequire ~= require", "main");
  EXPECT_TRUE(same(got, true)) << got.toString();
  lua->terminate();
}

// What a host names is all it gets: a library left out stays out.
TEST(StandardLibraries, OnlyTheNamedLibrariesOpen) {
  auto lua = hlua::LuaLib::create(nullptr);
  lua->loadLibs(Array::make({"base", "math"}));
  // Each part is "true" when its condition holds: `math` is there, `os` and `string` are not.
  // Joining with `..` is part of the language and needs no string library.
  Value got = lua->execute("return tostring(math ~= nil) .. tostring(os == nil) .. tostring(string == nil)", "main");
  EXPECT_EQ(got.toString(), "truetruetrue");
  lua->terminate();
}

}  // namespace
}  // namespace test
