// How the timer books and the display list scale: starting, listening to and stopping many
// timers from a script, and building and drawing a chain of nested sprites. Each figure is for
// the whole batch; a cost per timer or per level that stays flat as the batch grows is linear.
#include <benchmark/benchmark.h>

#include <string>

#include "host/LuaLib.h"
#include "host/LuaManager.h"
#include "platform/display/displaylist/Sprite.h"
#include "platform/display/window/Lib.h"

namespace {

using namespace brindle;

// One main instance; `setup` runs untimed before each batch, `batch` is timed.
void timersBatch(benchmark::State& state, const char* setup, const char* batch, const char* after) {
  auto manager = hlua::LuaManager::create();
  for (auto _ : state) {
    state.PauseTiming();
    auto record = manager->makeLuaInstance(nullptr, "main", false, Value(), nullptr);
    manager->runLuaInstance("", record, nullptr);
    auto lua = record->get("lua").as<hlua::LuaLib>();
    lua->execute("n = " + std::to_string(state.range(0)) + " f = function() end " + setup, "setup");
    state.ResumeTiming();
    lua->execute(batch, "batch");
    state.PauseTiming();
    lua->execute(after, "after");
    manager->terminateLuaInstance(record);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.range(0) * int64_t(state.iterations()));
}

const char* kMake = "ts = {} for i = 1, n do ts[i] = Lib.Media.Utils.Timer.new(1000000, 0) end";
const char* kStart = "for i = 1, n do ts[i]:start() end";
const char* kListen = "for i = 1, n do ts[i]:addEventListener('timer', f) end";
const char* kStop = "for i = 1, n do ts[i]:stop() end";

void BM_TimersStart(benchmark::State& state) { timersBatch(state, kMake, kStart, kStop); }
void BM_TimersListen(benchmark::State& state) {
  timersBatch(state, (std::string(kMake) + " " + kStart).c_str(), kListen, kStop);
}
void BM_TimersStop(benchmark::State& state) {
  timersBatch(state, (std::string(kMake) + " " + kStart).c_str(), kStop, "");
}
BENCHMARK(BM_TimersStart)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TimersListen)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TimersStop)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A chain of sprites, each the child of the one before, under a container on the stage; the
// deepest draws a square.
display::SpritePtr chain(const display::SpritePtr& top, int depth) {
  display::SpritePtr bottom = top;
  for (int i = 1; i < depth; ++i) {
    auto child = std::make_shared<display::Sprite>();
    bottom->addChild(child);
    bottom = child;
  }
  return bottom;
}

void BM_NestedChainBuild(benchmark::State& state) {
  auto stage = display::Lib::stage();
  for (auto _ : state) {
    auto top = std::make_shared<display::Sprite>();
    stage->addChild(top);
    chain(top, int(state.range(0)));
    state.PauseTiming();
    stage->removeChild(top);
    top.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NestedChainBuild)->Arg(1000)->Arg(3000)->Arg(9000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_NestedChainThreeFrames(benchmark::State& state) {
  auto stage = display::Lib::stage();
  auto top = std::make_shared<display::Sprite>();
  stage->addChild(top);
  chain(top, int(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      top->setX(i);
      display::Lib::renderNow();
    }
  }
  stage->removeChild(top);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NestedChainThreeFrames)->Arg(1000)->Arg(3000)->Arg(9000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
