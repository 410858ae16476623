#include <gtest/gtest.h>

#include "host/DefaultLuaVars.h"
#include "host/ScriptHarness.h"

namespace test {
namespace {

using hlua::DefaultLuaVars;

TEST(DefaultLuaVars, NormalizePath) {
  struct Case {
    Value in;
    const char* out;  // or the error text
    bool fails;
  };
  const Case cases[] = {
      {" \\main ", "/main", false},
      {"/lib/util.lua", "/lib/util.lua", false},
      {"\\lib\\util.lua", "/lib/util.lua", false},
      {"/a/../b//c", "/a/../b//c", false},
      {" ", "Empty path", true},
      {"", "Empty path", true},
      {Value(), "Empty path", true},
      {" Main.lua ", "Incorrect path: Main.lua", true},
  };
  for (const Case& c : cases) {
    if (c.fails) {
      try {
        DefaultLuaVars::normalizePath(c.in);
        ADD_FAILURE() << "no error for '" << c.in.toString() << "'";
      } catch (const Error& e) {
        EXPECT_EQ(e.message(), c.out);
      }
    } else {
      EXPECT_EQ(DefaultLuaVars::normalizePath(c.in), c.out);
    }
  }
}

TEST(DefaultLuaVars, GetPathContentNeedsAProject) {
  DefaultLuaVars::connection = Value();
  try {
    DefaultLuaVars::getPathContent("/Main.lua");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "Project not connected.");
  }
}

TEST(DefaultLuaVars, LibHasTheTenModules) {
  ScriptHarness h;
  EXPECT_EQ(h.run("local n = {} for k in pairs(Lib) do n[#n + 1] = k end table.sort(n) "
                  "return table.concat(n, ',')")
                .toString(),
            "Away3D,Media,OAuth,Project,Reflect,SQLight,Sys,Web,WebServer,WebView");
  // Built afresh per instance: a script changing its Lib does not reach another instance.
  h.run("Lib.Sys.version = 'changed'");
  ScriptHarness other;
  EXPECT_EQ(other.run("return Lib.Sys.version").toString(), "1.6.0");
}

class Loader : public ::testing::Test {
 protected:
  ProjectDir project;
};

TEST_F(Loader, RequireLoadsProjectModulesOnce) {
  project.write("/lib/counter.lua", "loads = (loads or 0) + 1\nreturn { value = 42 }");
  project.write("/lib/silent.lua", "sideEffect = true");
  project.write("/lib/bad.lua", "return = 1");
  ScriptHarness h;
  struct Case {
    const char* what;
    const char* lua;
    Value expected;
  };
  const Case cases[] = {
      {"a table", "return require('/lib/counter.lua').value", 42},
      {"the same table, read once",
       "local a = require('/lib/counter.lua') local b = require('/lib/counter.lua') "
       "return tostring(a == b) .. loads",
       "true1"},
      {"nothing returned gives true", "return tostring(require('/lib/silent.lua')) .. tostring(sideEffect)",
       "truetrue"},
      {"a missing file loads as true", "return require('/lib/none.lua')", true},
      {"a name without a slash uses the standard search", "return require('string') == string", true},
      {"backslash project path", "return package.loaded['/lib/counter.lua'] ~= nil", true},
  };
  for (const Case& c : cases) {
    Value got = h.run(c.lua);
    EXPECT_TRUE(same(got, c.expected)) << c.what << ": got " << got.toString();
  }
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST_F(Loader, ACompileErrorIsRaisedAtTheCaller) {
  project.write("/lib/bad.lua", "return = 1");
  ScriptHarness h;
  h.run("local x = 1\nrequire('/lib/bad.lua')\n", "main");
  ASSERT_EQ(h.lines().size(), 1u);
  // Level 2: the position is the requiring line of main, then the compiler's message.
  EXPECT_EQ(h.lastLine().rfind("[string \"main\"]:2: [string \"/lib/bad.lua\"]:1:", 0), 0u)
      << h.lastLine();
}

TEST_F(Loader, PrintWritesOneLineWithSourceAndLine) {
  ScriptHarness h;
  h.run("\n\n\n\n\n\nprint(1, nil, \"x\")\nprint()\nprint(true, 2.5, {} ~= nil)", "main");
  auto lines = h.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[print main]:7: 1\tnil\tx");
  EXPECT_EQ(lines[1], "[print main]:8: ");
  EXPECT_EQ(lines[2], "[print main]:9: true\t2.5\ttrue");
}

}  // namespace
}  // namespace test
