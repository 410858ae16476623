#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/display/window/Lib.h"

namespace test {

// A folder with a short test clip that ffmpeg makes once per process: 64x48 at 10 frames a
// second for 2 s, a blue picture with a yellow bar 4 pixels wide whose left edge is at 2 * n in
// picture n, and a 440 Hz tone. Empty when ffmpeg is missing.
inline const std::filesystem::path& videoDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("brindle-video-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::string common =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=blue:s=64x48:r=10:d=2 "
        "-f lavfi -i color=c=yellow:s=4x48:r=10:d=2 -f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 "
        "-filter_complex \"[0][1]overlay=x='round(t*10)*2':y=0:eval=frame[v]\" -map \"[v]\" -map 2 "
        "-c:v mpeg4 -q:v 2 -g 5 -c:a aac -shortest ";
    // The same pictures with 3 s of sound: the sound outlasts the pictures.
    std::string longer = common;
    longer.replace(longer.find("duration=2:"), 11, "duration=3:");
    longer.replace(longer.find("-shortest "), 10, "");
    if (std::system((common + "-movflags +faststart '" + (d / "clip.mp4").string() + "'").c_str()) != 0 ||
        std::system((longer + "'" + (d / "longsound.mp4").string() + "'").c_str()) != 0 ||
        std::system((common + "'" + (d / "tail.mp4").string() + "'").c_str()) != 0) {
      return std::filesystem::path();
    }
    return d;
  }();
  return dir;
}

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Runs frames until `done` holds or `seconds` pass; whether it held.
inline bool stepUntil(const std::function<bool()>& done, double seconds = 5) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    brindle::display::Lib::step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test
