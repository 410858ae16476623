// The cost of crossing the Lua boundary through the binding, measured beside a hand-written
// Lua C API equivalent of the same work in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/ClassBuilder.h"
#include "host/InstanceRecord.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"

namespace {

using namespace brindle;

// Must match the 1000 in the three loops below: it turns runs into items, so a mismatch would
// falsify the time per crossing.
constexpr int kCallsPerRun = 1000;

// The global is read into a local once, which leaves the crossing itself as the main cost in the
// loop.
const char* const kCallLoop = "local f = add local s = 0 for i = 1, 1000 do s = f(i, 2) end return s";
const char* const kReadLoop = "local w = widget local s = 0 for i = 1, 1000 do s = w.count end return s";
const char* const kWriteLoop = "local w = widget for i = 1, 1000 do w.count = i end";

// ---- hand-written equivalents

int handAdd(lua_State* L) {
  // A wrong argument type raises a Lua error here and doesn't return.
  lua_Integer a = luaL_checkinteger(L, 1);
  lua_Integer b = luaL_checkinteger(L, 2);
  lua_pushinteger(L, a + b);
  return 1;
}

struct HandWidget {
  lua_Integer count = 0;
};

// Checks the metatable by its registered name, then compares the key as text. An unknown key reads
// as nil, whereas writing one is an error.
int handIndex(lua_State* L) {
  auto* w = static_cast<HandWidget*>(luaL_checkudata(L, 1, "HandWidget"));
  const char* key = luaL_checkstring(L, 2);
  if (std::strcmp(key, "count") == 0) {
    lua_pushinteger(L, w->count);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int handNewIndex(lua_State* L) {
  auto* w = static_cast<HandWidget*>(luaL_checkudata(L, 1, "HandWidget"));
  const char* key = luaL_checkstring(L, 2);
  if (std::strcmp(key, "count") == 0) {
    w->count = luaL_checkinteger(L, 3);
    return 0;
  }
  // luaL_error jumps out and never returns; the return only satisfies the compiler.
  return luaL_error(L, "no field %s", key);
}

// Makes a state with the global function and widget that the loops use; the caller must close it.
lua_State* handState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushcfunction(L, handAdd);
  lua_setglobal(L, "add");
  // The widget lives inside memory owned by Lua. It needs no __gc method, since it has nothing to
  // destroy.
  new (lua_newuserdatauv(L, sizeof(HandWidget), 0)) HandWidget();
  // From here the userdata lies below its metatable. Each lua_setfield pops the function,
  // lua_setmetatable pops the table, and lua_setglobal takes the userdata, which leaves the stack
  // empty.
  luaL_newmetatable(L, "HandWidget");
  lua_pushcfunction(L, handIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, handNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "widget");
  return L;
}

void runHand(benchmark::State& state, const char* loop) {
  lua_State* L = handState();
  luaL_loadstring(L, loop);
  // Compiled once and kept in the registry. lua_pcall consumes the function it calls, so each
  // round has to push it again.
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    // Asking for one result keeps the stack level in all cases: it holds the sum, a nil from the
    // write loop, or the error message.
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  lua_close(L);
}

// ---- through the binding

class BenchWidget : public Object {
  BRINDLE_OBJECT
 public:
  int64_t count = 0;
};

// Built once, at the first call, and then shared. It ties the script name "count" to the member,
// which is how the loops reach it.
const ClassInfo& BenchWidget::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<BenchWidget>("bench.Widget").field("count", &BenchWidget::count).build();
  return info;
}

void runBinding(benchmark::State& state, const char* loop) {
  auto lua = hlua::LuaLib::create(nullptr);
  lua->loadLibs(Array::make({"base", "math", "string", "table"}));
  lua->setVars(Record::make({
      {"add", fn([](int64_t a, int64_t b) { return a + b; })},
      {"widget", std::make_shared<BenchWidget>()},
  }));
  // Wrapping the loop in a function means the text is compiled once, before timing; the rounds
  // only call the result, as in the hand-written version.
  FunctionPtr body = lua->execute(std::string("return function() ") + loop + " end", "bench").function();
  for (auto _ : state) benchmark::DoNotOptimize(body->call({}));
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
  lua->terminate();
}

void HostCall_HandWritten(benchmark::State& s) { runHand(s, kCallLoop); }
void HostCall_Binding(benchmark::State& s) { runBinding(s, kCallLoop); }
void PropertyRead_HandWritten(benchmark::State& s) { runHand(s, kReadLoop); }
void PropertyRead_Binding(benchmark::State& s) { runBinding(s, kReadLoop); }
void PropertyWrite_HandWritten(benchmark::State& s) { runHand(s, kWriteLoop); }
void PropertyWrite_Binding(benchmark::State& s) { runBinding(s, kWriteLoop); }

BENCHMARK(HostCall_HandWritten);
BENCHMARK(HostCall_Binding);
BENCHMARK(PropertyRead_HandWritten);
BENCHMARK(PropertyRead_Binding);
BENCHMARK(PropertyWrite_HandWritten);
BENCHMARK(PropertyWrite_Binding);

// ---- instances

void Instance_BareState(benchmark::State& state) {
  // The floor for the instance benchmarks: a plain state with the standard libraries, opened and
  // closed.
  for (auto _ : state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_close(L);
  }
}

void Instance_FullLib(benchmark::State& state) {
  // The manager is made outside the loop, so a round covers creating an instance, running an empty
  // script and ending it.
  auto manager = hlua::LuaManager::create();
  for (auto _ : state) {
    auto record = manager->makeLuaInstance(nullptr, "main", false, Value(), nullptr);
    manager->runLuaInstance("", record, nullptr);
    manager->terminateLuaInstance(record);
  }
}

// What every script that draws pays: the instance and the display table it reads.
void Instance_ReadsDisplay(benchmark::State& state) {
  auto manager = hlua::LuaManager::create();
  for (auto _ : state) {
    auto record = manager->makeLuaInstance(nullptr, "main", false, Value(), nullptr);
    // Apart from this script the round is the same as in Instance_FullLib, so the difference
    // between the two is the cost of reaching the display table.
    manager->runLuaInstance("local b = Lib.Media.Display.Bitmap", record, nullptr);
    manager->terminateLuaInstance(record);
  }
}

BENCHMARK(Instance_BareState);
BENCHMARK(Instance_FullLib);
BENCHMARK(Instance_ReadsDisplay);

// The second number in statm is the resident page count, here taken as pages of 4096 bytes. If the
// file can't be read, the result is 0.
size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// Memory of an idle instance: the resident growth over many live instances, and the Lua heap
// of one.
void Instance_IdleMemory(benchmark::State& state) {
  constexpr int kInstances = 500;
  auto manager = hlua::LuaManager::create();
  double perInstance = 0, luaHeap = 0;
  for (auto _ : state) {
    // Holds all 500 instances until both measurements are done. Growth of 50,000,000 bytes, for
    // example, would be 100,000 for one instance.
    std::vector<RecordPtr> records;
    size_t before = residentBytes();
    for (int i = 0; i < kInstances; ++i) {
      auto record = manager->makeLuaInstance(nullptr, "idle", false, Value(), nullptr);
      manager->runLuaInstance("", record, nullptr);
      records.push_back(record);
    }
    perInstance = static_cast<double>(residentBytes() - before) / kInstances;
    auto lua = records.front()->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>();
    // Collects garbage first, so that only live data counts. Lua reports kilobytes, hence the
    // 1024.
    luaHeap = lua->execute("collectgarbage() return collectgarbage('count') * 1024", "m").toFloat();
    for (auto& r : records) manager->terminateLuaInstance(r);
  }
  state.counters["resident_bytes_per_instance"] = perInstance;
  state.counters["lua_heap_bytes"] = luaHeap;
}

// A single round, because memory freed by a first one could be reused by the next and hide its
// growth.
BENCHMARK(Instance_IdleMemory)->Iterations(1);

}  // namespace
