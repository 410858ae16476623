// The console under a burst of log lines: a script that prints 100,000 lines, then the frames
// that follow while the console takes them in, one line a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/Env.h"
#include "app/RunView.h"
#include "core/Convert.h"
#include "host/InstanceRecord.h"
#include "host/LuaLib.h"
#include "platform/display/window/Lib.h"

namespace {

using namespace brindle;

std::shared_ptr<view::RunView> consoleRun() {
  static bool fonts = [] {
    Env::setup();
    return true;
  }();
  (void)fonts;
  auto view = std::make_shared<view::RunView>(nullptr);
  view->switchToRunMode(true);
  view->runLua("");
  return view;
}

void endRun(const std::shared_ptr<view::RunView>& view) {
  view->luaExit(0, false);
  for (int i = 0; i < 5; ++i) display::Lib::step();
}

// The script's own burst: 100,000 print calls into the console's queue.
void Console_Burst100kPrints(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto view = consoleRun();
    auto lua = hlua::LuaManager::luaSessions->at(0).record()->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>();
    state.ResumeTiming();
    lua->execute("for i = 1, 100000 do print('log line ' .. i) end", "main");
    state.PauseTiming();
    benchmark::DoNotOptimize(view->luaManager->logger->size());
    endRun(view);
    state.ResumeTiming();
  }
}

// Frames with 100,000 lines waiting: each frame takes one in. Reports the slowest frame.
void Console_FrameWithBacklog(benchmark::State& state) {
  auto view = consoleRun();
  for (int i = 0; i < 100000; ++i) view->luaManager->logger->add("log line " + std::to_string(i));
  std::vector<double> frames;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    display::Lib::step();
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(frames.begin(), frames.end());
  state.counters["max_frame_ms"] = frames.empty() ? 0 : frames.back();
  state.counters["p99_frame_ms"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
  state.counters["lines_left"] = static_cast<double>(view->luaManager->logger->size());
  endRun(view);
}

BENCHMARK(Console_Burst100kPrints)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Console_FrameWithBacklog)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
