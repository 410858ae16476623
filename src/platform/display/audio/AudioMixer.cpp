#include "platform/display/audio/AudioMixer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/Error.h"

namespace brindle::display {

namespace {

// The audio thread may still run while statics are destroyed at exit, so the state is never
// destroyed; `close` runs at exit instead and stops the thread.
struct State {
  std::mutex openMutex;  // opening and closing, one at a time
  std::mutex mutex;      // the sources and the master gains; held by the audio thread per buffer
  std::mutex decodeMutex;
  std::vector<AudioSourcePtr> sources;
  std::vector<AudioSourcePtr> finished;  // dropped by the audio thread, released outside the lock
  AudioGains master;
  std::vector<float> mix, scratch;
  std::atomic<bool> open{false};
  std::atomic<uint64_t> frames{0};
  std::string driver;
  bool exitHook = false;
};

State& state() {
  static State* s = new State;
  return *s;
}

inline float clip(float v) { return v > 1 ? 1 : (v < -1 ? -1 : v); }

// Sums the sources into `out` (frames <= BUFFER_FRAMES). Lock held.
void mixBlock(State& s, int16_t* out, size_t frames) {
  float* mix = s.mix.data();
  float* in = s.scratch.data();
  std::fill(mix, mix + 2 * frames, 0.0f);
  const AudioGains m = s.master;
  for (size_t i = 0; i < s.sources.size();) {
    AudioSource& src = *s.sources[i];
    bool more = src.render(in, frames);
    AudioGains g = src.gains().then(m);
    float lp = 0, rp = 0;
    for (size_t f = 0; f < frames; ++f) {
      float l = in[2 * f], r = in[2 * f + 1];
      float ol = g.ll * l + g.rl * r;
      float orr = g.lr * l + g.rr * r;
      mix[2 * f] += ol;
      mix[2 * f + 1] += orr;
      lp = std::max(lp, std::fabs(ol));
      rp = std::max(rp, std::fabs(orr));
    }
    src.setPeaks(std::min(lp, 1.0f), std::min(rp, 1.0f));
    if (more) {
      ++i;
    } else {
      s.finished.push_back(std::move(s.sources[i]));
      s.sources.erase(s.sources.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (size_t k = 0; k < 2 * frames; ++k) {
    out[k] = static_cast<int16_t>(std::lrint(clip(mix[k]) * 32767.0f));
  }
}

// SDL2_mixer's music hook: the whole output goes through it (no mixer channels are allocated).
void SDLCALL fill(void*, Uint8* stream, int len) {
  State& s = state();
  auto* out = reinterpret_cast<int16_t*>(stream);
  size_t total = static_cast<size_t>(len) / (sizeof(int16_t) * AudioMixer::CHANNELS);
  {
    std::lock_guard lock(s.mutex);
    for (size_t done = 0; done < total;) {
      size_t n = std::min<size_t>(total - done, AudioMixer::BUFFER_FRAMES);
      mixBlock(s, out + 2 * done, n);
      done += n;
      s.frames.fetch_add(n, std::memory_order_relaxed);  // sources read it as their block's start
    }
  }
  s.finished.clear();  // only this thread touches it; the last references may go here
}

bool openDevice() {
  return Mix_OpenAudioDevice(AudioMixer::RATE, AUDIO_S16SYS, AudioMixer::CHANNELS,
                             AudioMixer::BUFFER_FRAMES, nullptr, 0) == 0;
}

void openLocked(State& s) {
  if (s.open) return;
  const char* chosen = std::getenv("SDL_AUDIODRIVER");
  bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && openDevice();
  std::string reason = ok ? "" : SDL_GetError();
  if (!ok && !(chosen && *chosen)) {
    // No usable device: the dummy driver takes the samples at real time instead.
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && openDevice();
    SDL_SetHint(SDL_HINT_AUDIODRIVER, nullptr);
    if (!ok) reason = SDL_GetError();
  }
  if (!ok) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw Error("Cannot open the audio output: " + reason);
  }
  Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_OPUS);
  Mix_AllocateChannels(0);
  {
    std::lock_guard lock(s.mutex);
    s.mix.assign(2 * AudioMixer::BUFFER_FRAMES, 0.0f);
    s.scratch.assign(2 * AudioMixer::BUFFER_FRAMES, 0.0f);
    s.finished.reserve(64);
  }
  s.frames = 0;
  const char* name = SDL_GetCurrentAudioDriver();
  s.driver = name ? name : "";
  Mix_HookMusic(fill, nullptr);
  s.open = true;
  if (!s.exitHook) {
    s.exitHook = true;
    std::atexit([] { AudioMixer::close(); });
  }
}

}  // namespace

void AudioMixer::open() {
  State& s = state();
  if (s.open) return;
  std::lock_guard lock(s.openMutex);
  openLocked(s);
}

bool AudioMixer::isOpen() { return state().open; }

void AudioMixer::close() {
  State& s = state();
  std::lock_guard lock(s.openMutex);
  if (!s.open) return;
  std::lock_guard decoding(s.decodeMutex);  // a decode in progress converts to the open format
  Mix_HookMusic(nullptr, nullptr);
  Mix_CloseAudio();  // waits for the audio thread to leave the hook
  Mix_Quit();
  if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  std::vector<AudioSourcePtr> dropped;
  {
    std::lock_guard l(s.mutex);
    dropped.swap(s.sources);
    s.finished.clear();
  }
  s.driver.clear();
  s.open = false;
  for (auto& src : dropped) src->leftMixer();
}

std::string AudioMixer::driver() {
  State& s = state();
  std::lock_guard lock(s.openMutex);
  return s.driver;
}

void AudioMixer::add(const AudioSourcePtr& source) {
  if (!source) return;
  open();
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (std::find(s.sources.begin(), s.sources.end(), source) == s.sources.end()) s.sources.push_back(source);
}

void AudioMixer::remove(const AudioSourcePtr& source) {
  AudioSourcePtr keep;  // released outside the lock
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = std::find(s.sources.begin(), s.sources.end(), source);
  if (it == s.sources.end()) return;
  keep = std::move(*it);
  s.sources.erase(it);
}

bool AudioMixer::contains(const AudioSourcePtr& source) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return std::find(s.sources.begin(), s.sources.end(), source) != s.sources.end();
}

size_t AudioMixer::sourceCount() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.sources.size();
}

void AudioMixer::stopAll() {
  std::vector<AudioSourcePtr> dropped;
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<AudioSourcePtr> kept;
  for (auto& src : s.sources) {
    (src->stoppedByMixer() ? kept : dropped).push_back(std::move(src));
  }
  s.sources.swap(kept);
}

void AudioMixer::setMasterGains(const AudioGains& gains) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.master = gains;
}

AudioGains AudioMixer::masterGains() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.master;
}

uint64_t AudioMixer::framesMixed() { return state().frames.load(std::memory_order_relaxed); }

std::vector<int16_t> AudioMixer::decode(const uint8_t* data, size_t size) {
  if (!data || size == 0) throw Error("The data is empty");
  if (size > static_cast<size_t>(INT32_MAX)) throw Error("The data is too large to decode");
  open();
  State& s = state();
  std::lock_guard lock(s.decodeMutex);
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) throw Error(std::string(SDL_GetError()));
  Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 1);
  if (!chunk) {
    std::string reason = Mix_GetError();
    throw Error(reason.empty() ? std::string("Unknown audio format") : reason);
  }
  std::vector<int16_t> pcm(chunk->alen / sizeof(int16_t) / CHANNELS * CHANNELS);
  if (!pcm.empty()) std::memcpy(pcm.data(), chunk->abuf, pcm.size() * sizeof(int16_t));
  Mix_FreeChunk(chunk);
  return pcm;
}

}  // namespace brindle::display

namespace brindle::display {

void AudioMixer::endThread() { SDL_TLSCleanup(); }

}  // namespace brindle::display
