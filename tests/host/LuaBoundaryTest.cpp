/*
 * Checks what happens to values, calls and errors as they cross between C++ and Lua, and what is
 * left when an interpreter is terminated. Most tests are tables of Lua chunks: the fixture defines
 * host values as globals, each chunk runs in the harness, and its result is compared with the
 * expected one. The termination tests drive LuaLib directly, because they need a script looping on
 * a second thread while this one stops it. The last tests cover records whose Lua tables are
 * filled only when a script first uses them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/ClassBuilder.h"
#include "core/LazyRecord.h"
#include "host/ScriptHarness.h"

namespace test {
namespace {

// A host class with every kind of member that scripts reach by name.
class Widget : public Object {
  // The macro declares staticClassInfo, which is defined below.
  BRINDLE_OBJECT
 public:
  Widget() = default;
  Widget(std::string label, int64_t count) : label(std::move(label)), count(count) {}

  std::string label = "w";
  int64_t count = 0;
  double ratio = 0.5;
  FunctionPtr onChange;
  // Visible to scripts, so that a case can prove that writing `size` ran setSize and did not just
  // store a number.
  int setterCalls = 0;

  int64_t size() const { return size_; }
  void setSize(int64_t v) {
    ++setterCalls;
    size_ = v;
  }
  // Adding count shows that the call reached the right object: with count 2, add(2, 3) gives 7.
  int64_t add(int64_t a, int64_t b) { return a + b + count; }
  std::string describe() const { return label + "#" + std::to_string(count); }
  void fail() { throw Error("widget failed"); }

  // Shared by all widgets and not reset by SetUp, so a value written by one test stays for later
  // ones.
  static int64_t created;
  static std::string kind() { return "gadget"; }

 private:
  int64_t size_ = 1;
};

int64_t Widget::created = 0;

const ClassInfo& Widget::staticClassInfo() {
  // Built on the first call and kept for the rest of the program. The name given here is what
  // scripts see in tostring and in error messages, and a member left out of this list cannot be
  // reached by name.
  static const ClassInfo info = ClassBuilder<Widget>("test.Widget")
      .constructor<std::string, int64_t>()
      .field("label", &Widget::label)
      .field("count", &Widget::count)
      .field("ratio", &Widget::ratio)
      .field("onChange", &Widget::onChange)
      .field("setterCalls", &Widget::setterCalls)
      .property("size", &Widget::size, &Widget::setSize)
      .method("add", &Widget::add)
      .method("describe", &Widget::describe)
      .method("fail", &Widget::fail)
      .staticField("created", &Widget::created)
      .staticMethod("kind", &Widget::kind)
      .build();
  return info;
}

// Runs each case as a chunk whose returned value the host reads back.
struct Case {
  const char* what;
  const char* lua;
  // Compared by kind as well as by value, so 3 and 3.0 are different expectations.
  Value expected;
};

class LuaBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture keeps its own pointer to the object that Lua sees, so a test can check in C++
    // what a script changed. Its count of 2 is built into the expected results.
    widget = std::make_shared<Widget>("w", 2);
    auto nested = Record::make({{"a", Record::make({{"b", Record::make({{"c", 3}})}})}});
    h.define(Record::make({
        {"rec", nested},
        {"widget", widget},
        {"sameWidget", widget},
        {"getWidget", fn([this] { return widget; })},
        {"Widget", &Widget::staticClassInfo()},
        {"WidgetEntry", Record::make({{"new", fn([](Args a) { return Widget::staticClassInfo().construct(a); })},
                                      {"_", &Widget::staticClassInfo()}})},
        {"add2", fn([](int64_t a, int64_t b) { return a + b; })},
        {"kindOf", fn([](const Value& v) { return std::string(kindName(v.kind())); })},
        {"sizeOf", fn([](const Value& v) -> int64_t {
           // Arrays are tried before records, and -1 stands for a value that is neither.
           if (auto a = v.array()) return static_cast<int64_t>(a->size());
           if (auto r = v.record()) return static_cast<int64_t>(r->size());
           return -1;
         })},
        {"hostFloat", 2.0},
        {"hostInt", 2},
        {"hostArray", Array::make({1, "two", 3.5})},
        {"makeRecord", fn([] { return Record::make({{"x", 1}, {"inner", Record::make({{"y", "z"}})}}); })},
        {"callWith67", fn([](const FunctionPtr& f) { return f ? (*f)(6, 7) : Value(); })},
        {"echo", fn([](const Value& v) { return v; })},
        {"sameFn", fn([](const FunctionPtr& a, const FunctionPtr& b) { return a && b && a->equals(*b); })},
        {"fail", fn([]() -> Value { throw Error("boom"); })},
    }));
  }

  ScriptHarness h;
  std::shared_ptr<Widget> widget;
};

TEST_F(LuaBoundary, ValuesCrossByTheTables) {
  // The cases share one widget and run in order. Those that expect count 2, such as "w#2", must
  // come before the one that writes 7, and the setter case expects 4 * 10 + 1 = 41 because it
  // makes the first write to `size`. The object built by WidgetEntry.new has its own count of 4,
  // so its add(1, 1) gives 6 and the joined text is "6n#4".
  const Case cases[] = {
      {"nested record", "return rec.a.b.c", 3},
      {"record from a host function", "local r = makeRecord() return r.inner.y .. r.x", "z1"},
      {"host function", "return add2(2, 3)", 5},
      {"integer stays integer", "return kindOf(7)", "integer"},
      {"float stays float", "return kindOf(7.0)", "float"},
      {"host float is a Lua float", "return math.type(hostFloat)", "float"},
      {"host int is a Lua integer", "return math.type(hostInt)", "integer"},
      {"integer result", "return math.type(add2(1, 1))", "integer"},
      {"sequence table is an array", "return kindOf({1, 2, 3}) .. sizeOf({1, 2, 3})", "array3"},
      {"keyed table is a record", "return kindOf({x = 1, y = 2}) .. sizeOf({x = 1, y = 2})", "record2"},
      {"mixed table is a record", "return kindOf({1, x = 2})", "record"},
      {"host array is a table", "return #hostArray .. hostArray[2] .. hostArray[3]", "3two3.5"},
      {"field read", "return widget.count", 2},
      {"float field", "widget.ratio = 1.25 return widget.ratio", 1.25},
      {"property through its setter", "widget.size = 4 return widget.size * 10 + widget.setterCalls", 41},
      {"method with colon", "return widget:add(2, 3)", 7},
      {"method with dot", "return widget.add(2, 3)", 7},
      {"method result string", "return widget:describe()", "w#2"},
      {"field write", "widget.count = 7 return widget.count .. widget:describe()", "7w#7"},
      {"unknown member is nil", "return widget.nothing == nil", true},
      {"static field", "Widget.created = 5 return Widget.created", 5},
      {"static function with dot", "return Widget.kind()", "gadget"},
      {"static function with colon", "return Widget:kind()", "gadget"},
      {"class entry constructs", "local w = WidgetEntry.new('n', 4) return w:describe()", "n#4"},
      {"object identity", "return widget == sameWidget and getWidget() == getWidget()", true},
      {"same method twice", "return widget.add == widget.add", true},
      {"methods of a fresh object stay the same functions",
       "local w = WidgetEntry.new('n', 4) local a = w.add local d = w.describe "
       "return (a == w.add and d == w.describe and a ~= d and w.add == a) and w:add(1, 1) .. w:describe()",
       "6n#4"},
      {"Lua function called by the host", "return callWith67(function(a, b) return a * b end)", 42},
      {"same Lua function twice", "local f = function() end return sameFn(f, f)", true},
      {"different Lua functions", "return sameFn(function() end, function() end)", false},
      {"Lua function back to Lua", "local f = function() end return echo(f) == f", true},
      {"host function back to Lua", "return echo(add2) == add2", true},
      {"tostring of an object", "return tostring(widget)", "[test.Widget]"},
      {"host error caught by pcall", "local ok, e = pcall(fail) return tostring(ok) .. ':' .. e", "false:boom"},
      {"method error caught by pcall", "local ok, e = pcall(widget.fail) return e", "widget failed"},
      {"Lua error through a host call", "local ok, e = pcall(callWith67, function() error('inner', 0) end) return e",
       "inner"},
      {"bad argument type", "local ok, e = pcall(add2, {}, 1) return e", "number expected, got array"},
      {"read-only method slot", "local ok, e = pcall(function() widget.add = 1 end) return ok", false},
      {"unknown field write", "local ok, e = pcall(function() widget.nope = 1 end) return e",
       "[string \"main\"]:1: test.Widget has no field nope"},
  };
  for (const Case& c : cases) {
    Value got = h.run(c.lua);
    // same() treats 5 and 5.0 as equal, so the kind is compared too; without that an integer
    // turned into a float would pass.
    EXPECT_TRUE(same(got, c.expected) && got.kind() == c.expected.kind())
        << c.what << ": got " << got.toString() << " (" << kindName(got.kind()) << "), expected "
        << c.expected.toString();
  }
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

// Host functions of numbers and booleans take their arguments unboxed when each is of its
// parameter's type exactly; every other argument converts as it does for any host function.
TEST_F(LuaBoundary, NumericHostFunctionsConvertArgumentsAsAnyHostFunction) {
  // These globals join the ones from SetUp; the cases below still use add2.
  h.define(Record::make({
      {"mix", fn([](int64_t a, double b, bool c) { return static_cast<double>(a) + b + (c ? 100 : 0); })},
      {"narrow", fn([](uint8_t a) { return a; })},
      {"positive", fn([](int64_t a) -> int64_t {
         if (a < 0) throw Error("negative");
         return a;
       })},
      {"noop", fn([](int64_t) {})},
  }));
  // A missing or nil number counts as 0, true counts as 1, and extra arguments are ignored. A zero
  // passed for a boolean is false, although Lua itself treats 0 as true, so mix(1, 2, 0) gives
  // 3.0. 300 passed as uint8_t keeps 300 - 256 = 44. An error gains a position only when a Lua
  // line made the call; pcall calling the host function directly has no line to name. In the
  // coroutine case, 4 is held across the yield and then added to the 9 passed on resuming.
  const Case cases[] = {
      {"integers", "return add2(2, 3)", 5},
      {"integral float for an integer", "return add2(2.0, 3)", 5},
      {"fraction for an integer", "return add2(2.7, 3)", 5},
      {"numeric string for an integer", "return add2('4', 1)", 5},
      {"missing argument", "return add2(1)", 1},
      {"extra argument", "return add2(1, 2, 3)", 3},
      {"nil argument", "return add2(nil, 2)", 2},
      {"boolean for an integer", "return add2(true, 2)", 3},
      {"string for a number", "local ok, e = pcall(add2, 'x', 1) return e", "number expected, got string"},
      {"mixed parameters", "return mix(1, 2.5, true)", 103.5},
      {"integer for a float", "return mix(1, 2, false)", 3.0},
      {"zero for a boolean", "return mix(1, 2, 0)", 3.0},
      {"nil for a boolean", "return mix(1, 2, nil)", 3.0},
      {"narrow integer wraps", "return narrow(300)", 44},
      {"no result", "return select('#', noop(1)) == 1 and noop(1) == nil", true},
      {"error from pcall", "local ok, e = pcall(positive, -1) return e", "negative"},
      {"error from a Lua line", "return select(2, pcall(function() return positive(-1) end))",
       "[string \"main\"]:1: negative"},
      {"error of a converted argument", "return select(2, pcall(function() return positive(-1.5) end))",
       "[string \"main\"]:1: negative"},
      {"on a coroutine's stack",
       "local co = coroutine.wrap(function(a) return add2(a, coroutine.yield()) end) co(4) return co(9)", 13},
  };
  for (const Case& c : cases) {
    Value got = h.run(c.lua);
    EXPECT_TRUE(same(got, c.expected) && got.kind() == c.expected.kind())
        << c.what << ": got " << got.toString() << " (" << kindName(got.kind()) << "), expected "
        << c.expected.toString();
  }
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST_F(LuaBoundary, LuaFunctionStoredInAHostFieldIsCalledLater) {
  // The closure outlives the chunk that made it, since the host field now holds it. It looks up
  // the global `widget` only when it is called.
  h.run("widget.onChange = function(n) widget.count = n * 2 end");
  ASSERT_TRUE(widget->onChange);
  (*widget->onChange)(21);
  EXPECT_EQ(widget->count, 42);
  // Removing a listener with the function that added it relies on this.
  h.run("local f = widget.onChange widget.onChange = f");
  // The function has crossed in both directions by now, so equals must recognise the same Lua
  // function behind what each crossing produced.
  EXPECT_TRUE(widget->onChange->equals(*h.run("return widget.onChange").function()));
}

TEST_F(LuaBoundary, UncaughtErrorsEndAtTheErrorHandler) {
  struct ErrorCase {
    const char* lua;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"fail()", "boom"},
      {"widget:fail()", "widget failed"},
      {"error('plain', 0)", "plain"},
      {"callWith67(function() error('deep', 0) end)", "deep"},
      {"local x = nil; x()", "attempt to call a nil value"},
      {"error({})", "(error object is a table value)"},
      {"x = = 1", "unexpected symbol"},
  };
  for (const ErrorCase& c : cases) {
    // Taken before each run because the lines add up over the cases; every failing chunk must add
    // exactly one.
    size_t before = h.lines().size();
    EXPECT_TRUE(h.run(c.lua).isNull()) << c.lua;
    ASSERT_EQ(h.lines().size(), before + 1) << c.lua;
    // Searches inside the line, since the message may come with a position in front, as for the
    // chunk that does not compile.
    EXPECT_NE(h.lastLine().find(c.message), std::string::npos) << c.lua << " -> " << h.lastLine();
  }
}

TEST_F(LuaBoundary, ALuaCallbackThatFailsAtTopLevelReportsOnceAndReturnsNull) {
  FunctionPtr f = h.run("return function() error('late', 0) end").function();
  ASSERT_TRUE(f);
  // The host calls the function with no script running around it, so no pcall could receive the
  // error: it is reported and the caller gets null. Inside a script the error travels on instead,
  // as the callWith67 cases show.
  EXPECT_TRUE((*f)().isNull());
  // Reported as every error escaping a callback is: the terminated line, then the message with
  // the traceback of where it was raised.
  std::vector<std::string> lines = h.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], hlua::LuaManager::TERMINATED_LINE);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(lines[1].rfind("late\nstack traceback:\n", 0), 0u) << lines[1];
}

TEST_F(LuaBoundary, TablesTooDeepOrCyclicAreRefusedNotCrashed) {
  // The table contains itself, so copying it member by member would never end. The refusal arrives
  // as an ordinary Lua error that pcall can catch.
  Value got = h.run(
      "local t = {} t.self = t "
      "local ok, e = pcall(echo, t) return tostring(ok) .. ' ' .. e");
  EXPECT_EQ(got.toString(), "false Table cycle cannot cross to the host");
}

TEST(LuaLibTerminate, StopsALoopOnAnotherThreadAndClosesTheStateAfterIt) {
  auto lua = hlua::LuaLib::create(nullptr);
  lua->loadLibs(Array::make({"base"}));
  auto keeper = std::make_shared<Widget>();
  // Watches the widget without owning it. After keeper is reset below, the Lua state holds the
  // last owner, so the widget expires exactly when the state is closed.
  std::weak_ptr<Widget> watch = keeper;
  lua->setVars(Record::make({{"keeper", keeper}}));
  keeper.reset();
  std::atomic<bool> entered{false};
  lua->setVars(Record::make({{"entered", fn([&] { entered = true; })}}));
  // The script sets `entered` before it starts looping, and the test waits for that flag, so
  // terminate meets a script that is really running.
  auto done = std::async(std::launch::async, [&] { lua->execute("entered() while true do end", "loop"); });
  while (!entered) std::this_thread::yield();
  EXPECT_FALSE(watch.expired());  // the state, and what it holds, live while the loop runs
  lua->terminate();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Waits for the task to be finished and would rethrow an exception from it, so the checks below
  // see the state after the looping thread has left.
  done.get();
  EXPECT_TRUE(lua->handle().isNull());
  EXPECT_TRUE(watch.expired()) << "the state is closed once the looping thread left it";
  lua->terminate();  // a second call does nothing
}

TEST(LuaLibTerminate, FunctionsThatOutliveTheStateDoNothing) {
  auto lua = hlua::LuaLib::create(nullptr);
  lua->loadLibs(Array::make({"base"}));
  int calls = 0;
  lua->setVars(Record::make({{"count", fn([&] { ++calls; })}}));
  // The host keeps this function beyond the life of the state it came from.
  FunctionPtr f = lua->execute("return function() count() return 1 end", "chunk").function();
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)().toInt(), 1);
  lua->terminate();
  // After terminate, both the kept function and a new execute give null. The counter staying at 1
  // proves that no Lua code ran, not merely that the result was dropped.
  EXPECT_TRUE((*f)().isNull());
  EXPECT_TRUE(lua->execute("count()", "after").isNull());
  EXPECT_EQ(calls, 1);
}

TEST(LuaLibTerminate, StopsLoopsInsideCoroutinesAndHooksTheScriptSet) {
  // Three ways in which a stop could miss the running code: a loop inside a coroutine, a loop in a
  // nested coroutine whose resumer goes on looping after resume returns, and a script that keeps
  // clearing the debug hook by calling debug.sethook without arguments.
  const char* loops[] = {
      "entered() coroutine.wrap(function() while true do end end)()",
      "entered() local co = coroutine.create(function() coroutine.wrap(function() while true do end end)() end) "
      "coroutine.resume(co) while true do end",
      "entered() while true do pcall(debug.sethook) end",
  };
  for (const char* loop : loops) {
    auto lua = hlua::LuaLib::create(nullptr);
    lua->loadLibs(Array::make({"base", "coroutine", "debug"}));
    std::atomic<bool> entered{false};
    lua->setVars(Record::make({{"entered", fn([&] { entered = true; })}}));
    auto done = std::async(std::launch::async, [&] { lua->execute(loop, "loop"); });
    while (!entered) std::this_thread::yield();
    // The flag is set before the coroutine is created, so this pause gives the script time to get
    // into the inner loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lua->terminate();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << loop;
    // The task uses this round's `entered` and `lua`, so it has to end before the round does.
    done.wait();
  }
}

TEST(LuaLibTerminate, ScriptCannotEscapeTheStopWithPcall) {
  auto lua = hlua::LuaLib::create(nullptr);
  lua->loadLibs(Array::make({"base"}));
  std::atomic<bool> entered{false};
  lua->setVars(Record::make({{"entered", fn([&] { entered = true; })}}));
  auto done = std::async(std::launch::async, [&] {
    // If the stop were an ordinary error, the inner pcall would catch it and the outer loop would
    // start over. Termination has to get past both.
    lua->execute("entered() while true do pcall(function() while true do end end) end", "loop");
  });
  while (!entered) std::this_thread::yield();
  lua->terminate();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(LuaLibEngine, LoadsOnlyTextChunksAndOpensTheNamedLibraries) {
  auto lua = hlua::LuaLib::create(nullptr);
  lua->loadLibs(Array::make({"base", "string", "math", "table", "bit32", "debug", "os", "io", "package"}));
  // In 32 bits -1 has all bits set, so the mask leaves 0xFF.
  EXPECT_EQ(lua->execute("return bit32.band(0xFF, -1)", "c").toInt(), 0xFF);
  EXPECT_EQ(lua->execute("return select('#', 1, 2, 3)", "c").toInt(), 3);
  EXPECT_EQ(lua->execute("return load('return 5', 'n')()", "c").toInt(), 5);
  // Bytecode is unchecked input for the VM: load refuses it.
  EXPECT_EQ(lua->execute("local f, e = load(string.dump(function() end)) return e", "c").toString(),
            "attempt to load a binary chunk (mode is 't')");
  // An unknown library name is raised to the host and not skipped.
  EXPECT_THROW(lua->loadLibs(Array::make({"nope"})), Error);
  EXPECT_FALSE(hlua::LuaLib::version().empty());
}

}  // namespace
}  // namespace test

namespace test {
namespace {

TEST(LazyRecords, FillTheirTableOnFirstUseOnly) {
  ScriptHarness h;
  // Counts the builds of both records below, so the final 2 means one build for each.
  int builds = 0;
  auto lazy = LazyRecord::make([&] {
    ++builds;
    return Record::make({{"a", 1}, {"b", Array::make({1, 2})}});
  });
  h.define(Record::make({{"lazy", lazy}, {"other", LazyRecord::make([&] { ++builds; return Record::make({{"x", 7}}); })}}));
  // Handing the records to Lua must not build them yet.
  EXPECT_EQ(builds, 0);
  struct Case {
    const char* lua;
    Value expected;
  };
  // The cases run in order on the same tables. A field that the script adds stays beside the built
  // ones, so 3 + 1 gives 4, and once the table is filled it has no metatable left and behaves as a
  // plain table.
  const Case cases[] = {
      {"return lazy.a", 1},
      {"return #lazy.b", 2},
      {"local n = 0 for k in pairs(lazy) do n = n + 1 end return n", 2},
      {"lazy.c = 3 return lazy.c + lazy.a", 4},
      {"return getmetatable(lazy) == nil", true},
      {"local n = 0 for k, v in pairs(other) do n = n + v end return n", 7},
  };
  for (const Case& c : cases) EXPECT_TRUE(same(h.run(c.lua), c.expected)) << c.lua;
  EXPECT_EQ(builds, 2);
}

// A read by name fills only that key; the table stays one table whatever fills it next.
TEST(LazyRecords, AReadByNameFillsOnlyTheKeyRead) {
  ScriptHarness h;
  // Both globals use the same builder but are separate tables, so what is done to `lazy` does not
  // show in `raw`.
  auto entries = [] { return Record::make({{"a", Array::make({1})}, {"b", 2}, {"c", 3}}); };
  h.define(Record::make({{"lazy", LazyRecord::make(entries)}, {"raw", LazyRecord::make(entries)}}));
  struct Case {
    const char* lua;
    Value expected;
  };
  // Each case starts from the state the previous one left. Reading `a` leaves `b` unfilled and the
  // metatable in place. With `a` removed, the loop fills in the rest and sums 2 + 3 = 5, after
  // which the metatable is gone. For `raw`, the length is 0 because its keys are all strings, and
  // the later sum is 20 + 3 + 1 = 24: filling kept the 20 that the script had set over the built
  // 2.
  const Case cases[] = {
      {"local a = lazy.a return rawget(lazy, 'b') == nil and getmetatable(lazy) ~= nil", true},
      {"return lazy.a == lazy.a and lazy.missing == nil", true},
      {"lazy.a = nil return lazy.a == nil", true},  // removed by the script: stays removed
      {"local n = 0 for k, v in pairs(lazy) do n = n + v end return n", 5},
      {"return rawget(lazy, 'b') == 2 and getmetatable(lazy) == nil", true},
      {"local a = raw.a rawset(raw, 'b', 20) return #raw", 0},  // measuring fills it all
      {"return raw.b + raw.c + #raw.a", 24},  // what the script set raw is kept
  };
  for (const Case& c : cases) EXPECT_TRUE(same(h.run(c.lua), c.expected)) << c.lua;
}

}  // namespace
}  // namespace test
