// Start-of-sound latency: from `play` to the first sample handed to the device, and the cost of
// mixing 32 playing sounds per buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/display/audio/AudioMixer.h"

namespace {

using namespace brindle::display;
using Clock = std::chrono::steady_clock;

// Silence whose first render is the moment its first sample goes to the device.
class Probe : public AudioSource {
 public:
  std::atomic<int64_t> firstRender{0};
  bool render(float* out, size_t frames) override {
    if (firstRender == 0) firstRender = Clock::now().time_since_epoch().count();
    std::fill(out, out + 2 * frames, 0.0f);
    return true;
  }
};

// A play, measured to the probe's first render (the device's dummy driver runs at real time).
void BM_PlayToFirstSample(benchmark::State& state) {
  AudioMixer::open();
  for (auto _ : state) {
    auto probe = std::make_shared<Probe>();
    auto start = Clock::now();
    AudioMixer::add(probe);
    while (probe->firstRender == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    auto latency = std::chrono::duration<double>(Clock::duration(probe->firstRender.load()) - start.time_since_epoch());
    state.SetIterationTime(latency.count());
    AudioMixer::remove(probe);
    // The next play lands at a different point of the buffer period.
    std::this_thread::sleep_for(std::chrono::microseconds(1300 * (state.iterations() % 9)));
  }
}
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
