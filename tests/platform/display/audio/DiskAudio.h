#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/audio/AudioMixer.h"

namespace test {

// Reopens the audio output on SDL's disk driver, which writes what would be heard to a file at
// real time, so that a test can listen to it afterwards: `finish()` closes the output and
// returns the interleaved stereo 16-bit samples written since the start.
class DiskAudio {
 public:
  DiskAudio() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("brindle-audio-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".raw");
    brindle::display::AudioMixer::close();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    brindle::display::AudioMixer::open();
  }
  ~DiskAudio() {
    finish();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }

  std::vector<int16_t> finish() {
    if (!done_) {
      done_ = true;
      brindle::display::AudioMixer::close();
      ::unsetenv("SDL_AUDIODRIVER");
      ::unsetenv("SDL_DISKAUDIOFILE");
      std::ifstream in(path_, std::ios::binary);
      std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      samples_.resize(raw.size() / 2);
      std::memcpy(samples_.data(), raw.data(), samples_.size() * 2);
    }
    return samples_;
  }

  // Waits (bounded) until `done` holds, checking every few milliseconds.
  static bool waitFor(const std::function<bool()>& done, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  std::filesystem::path path_;
  bool done_ = false;
  std::vector<int16_t> samples_;
};

// Frames (pairs of samples) of `s` whose left and right values are within `tolerance` of the
// given ones.
inline size_t countFrames(const std::vector<int16_t>& s, int left, int right, int tolerance = 1) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    if (std::abs(s[i] - left) <= tolerance && std::abs(s[i + 1] - right) <= tolerance) ++n;
  }
  return n;
}

}  // namespace test
