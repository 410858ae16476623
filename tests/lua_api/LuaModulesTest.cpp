/*
 * Checks the Lua-facing project, reflection and system modules by running short chunks and
 * comparing their results. A small native class, Greeter, is put into the script's globals so that
 * reflection and identity checks have a real C++ object to work on. Two of the tests also look at
 * the harness's output lines, to show that nothing was printed or exactly what was.
 */
#include <gtest/gtest.h>

#include "core/ClassBuilder.h"
#include "host/ScriptCases.h"
#include "lua_api/LuaProject.h"
#include "lua_api/LuaReflect.h"

namespace test {
namespace {

TEST(LuaProject, ReadsProjectFilesAsTextOrBytes) {
  ProjectDir project;
  project.write("/Main.lua", "print('hi')");
  ScriptHarness h;
  // The text has 11 characters and starts with 'p', byte 112, hence "11:112". The doubled escapes
  // reach Lua as one backslash before the name. A missing file gives an empty string as text but
  // nil as bytes, while a malformed path raises an error.
  expectCases(h, {
      {"text", "return Lib.Project.getText('/Main.lua')", "print('hi')"},
      {"backslash path", "return Lib.Project.getText('\\\\Main.lua')", "print('hi')"},
      {"bytes", "local b = Lib.Project.getBytes('/Main.lua') return b.length .. ':' .. b:get(0)", "11:112"},
      {"missing text", "return Lib.Project.getText('/none.lua')", ""},
      {"missing bytes", "return Lib.Project.getBytes('/none.lua') == nil", true},
      {"no leading slash", "local ok, e = pcall(Lib.Project.getText, 'Main.lua') return e",
       "Incorrect path: Main.lua"},
      {"empty path", "local ok, e = pcall(Lib.Project.getBytes, ' ') return e", "Empty path"},
  });
  // This call takes the path with its assets/project prefix, and a missing file is null here,
  // where `getText` turns it into an empty string.
  EXPECT_TRUE(api::LuaProject::getResource("assets/project/none", true).isNull());
  EXPECT_EQ(api::LuaProject::getResource("assets/project/Main.lua", true).toString(), "print('hi')");
}

class Greeter : public Object {
  BRINDLE_OBJECT
 public:
  std::string greet(const std::string& who) { return "hello " + who; }
  void boom() { throw Error("boom"); }
  int64_t value = 3;
};

// Builds the description once, on first use. The order of the builder calls matters: the "fields"
// case expects the names as "value,greet,boom".
const ClassInfo& Greeter::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Greeter>("test.Greeter")
      .field("value", &Greeter::value)
      .method("greet", &Greeter::greet)
      .method("boom", &Greeter::boom)
      .build();
  return info;
}

TEST(LuaReflect, CallMethodSafeTurnsEveryErrorIntoTheCallback) {
  ScriptHarness h;
  h.define(Record::make({{"g", std::make_shared<Greeter>()}}));
  // A failing call returns nil and hands the message to the callback, so `boom` gives "nil:boom".
  // Level 0 in the Lua `error` call leaves out the source position, which keeps the message
  // exactly "lua boom".
  expectCases(h, {
      {"result unchanged", "return Lib.Reflect.callMethodSafe(g, 'greet', {'you'})", "hello you"},
      {"error to onError",
       "local seen local r = Lib.Reflect.callMethodSafe(g, 'boom', {}, function(e) seen = e end) "
       "return tostring(r) .. ':' .. seen",
       "nil:boom"},
      {"missing member, no onError", "return Lib.Reflect.callMethodSafe(g, 'nothing', {}) == nil", true},
      {"null object",
       "local seen = false Lib.Reflect.callMethodSafe(nil, 'greet', {}, function() seen = true end) return seen",
       true},
      {"error inside a Lua method",
       "local t = {m = function() error('lua boom', 0) end} local seen "
       "Lib.Reflect.callMethodSafe(t, 'm', {}, function(e) seen = e end) return seen",
       "lua boom"},
  });
  // Even the failure that had no callback must leave no output line.
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST(LuaReflect, ReflectionClassStatics) {
  ScriptHarness h;
  h.define(Record::make({{"g", std::make_shared<Greeter>()}}));
  // The rows share one `g`, and "setField" leaves its value at 9, so a row that expects the
  // initial 3 has to come before it. The three `compare` results -1, 1 and 0 are joined into
  // "-110". `callMethod` passes the object as `self`, giving 2 * 5 = 10, and `makeVarArgs`
  // collects three arguments into one table of length 3.
  expectCases(h, {
      {"field", "return Lib.Reflect._.field(g, 'value')", 3},
      {"setField", "Lib.Reflect._.setField(g, 'value', 9) return g.value", 9},
      {"getProperty of a record", "return Lib.Reflect._.getProperty({a = 1}, 'a')", 1},
      {"hasField", "return Lib.Reflect._.hasField(g, 'greet') and not Lib.Reflect._.hasField(g, 'x')", true},
      {"fields", "return table.concat(Lib.Reflect._.fields(g), ',')", "value,greet,boom"},
      {"callMethod", "return Lib.Reflect._.callMethod(g, g.greet, {'me'})", "hello me"},
      {"callMethod on a script function",
       "local t = {n = 2} return Lib.Reflect._.callMethod(t, function(self, k) return self.n * k end, {5})", 10},
      {"isFunction", "return Lib.Reflect._.isFunction(print) and not Lib.Reflect._.isFunction(1)", true},
      {"isObject", "return Lib.Reflect._.isObject(g) and not Lib.Reflect._.isObject(5)", true},
      {"compare", "return Lib.Reflect._.compare(1, 2) .. Lib.Reflect._.compare('b', 'a') .. Lib.Reflect._.compare(3, 3.0)",
       "-110"},
      {"compareMethods", "return Lib.Reflect._.compareMethods(g.greet, g.greet)", true},
      {"copy is shallow",
       "local c = Lib.Reflect._.copy({a = 1, t = {}}) return c.a", 1},
      {"deleteField", "return Lib.Reflect._.deleteField({a = 1}, 'a')", true},
      {"makeVarArgs", "local f = Lib.Reflect._.makeVarArgs(function(a) return #a end) return f(1, 2, 3)", 3},
  });
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST(LuaSys, TraceThrowVersionSame) {
  ScriptHarness h;
  // Two separate objects with equal contents, so `same(a, b)` can only be false if identity is
  // what counts.
  h.define(Record::make({{"a", std::make_shared<Greeter>()}, {"b", std::make_shared<Greeter>()}}));
  expectCases(h, {
      {"version", "return Lib.Sys.version", "1.6.0"},
      {"nil and nil", "return Lib.Sys.same(nil, nil)", true},
      {"nil and a value", "return Lib.Sys.same(nil, 0)", false},
      {"integer and float", "return Lib.Sys.same(1, 1.0)", true},
      {"strings by content", "return Lib.Sys.same('ab', 'a' .. 'b')", true},
      {"equal objects are not the same", "return Lib.Sys.same(a, b)", false},
      {"the same object", "return Lib.Sys.same(a, a)", true},
      {"throw raises the string form", "local ok, e = pcall(Lib.Sys.throw, 12) return e", "12"},
  });
  // One output line is expected for each call, with an empty table shown as "[]".
  h.run("Lib.Sys.trace(3.5) Lib.Sys.trace({})");
  auto lines = h.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "3.5");
  EXPECT_EQ(lines[1], "[]");
}

}  // namespace
}  // namespace test
