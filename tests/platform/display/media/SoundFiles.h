#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test {

// Test sounds in a folder of their own, removed with it: WAV files of constant levels written
// here (exact samples to listen for), and tagged tones in the compressed formats made by sox and
// ffmpeg.
class SoundFiles {
 public:
  SoundFiles() {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("brindle-sounds-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
  }
  ~SoundFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A 16-bit stereo WAV at `rate` made of parts, each `frames` frames at the levels (left,
  // right) given in 16-bit units.
  struct Part {
    size_t frames;
    int16_t left, right;
  };
  std::string wav(const std::string& name, const std::vector<Part>& parts, int rate = 44100) const {
    std::vector<int16_t> pcm;
    for (const auto& p : parts) {
      for (size_t i = 0; i < p.frames; ++i) {
        pcm.push_back(p.left);
        pcm.push_back(p.right);
      }
    }
    return write(name, wavBytes(pcm, rate));
  }

  static std::vector<uint8_t> wavBytes(const std::vector<int16_t>& pcm, int rate) {
    std::vector<uint8_t> b;
    auto u32 = [&b](uint32_t v) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&b](uint16_t v) {
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&b](const char* t) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
    };
    uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    tag("RIFF");
    u32(36 + data);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    tag("data");
    u32(data);
    for (int16_t s : pcm) u16(static_cast<uint16_t>(s));
    return b;
  }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return path(name);
  }

  static std::vector<uint8_t> read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // A 440 Hz tone of `seconds` at half scale, tagged title "Song", artist "Ann", album "Tape":
  // "tone.wav", "tone.ogg" and "tone.flac" by sox, "tone.mp3" by ffmpeg (ID3v2 and ID3v1).
  // Returns false when a tool failed.
  bool tones(double seconds = 0.2) const {
    std::string len = std::to_string(seconds);
    std::string tags = " --comment TITLE=Song --add-comment ARTIST=Ann --add-comment ALBUM=Tape ";
    std::string synth = " synth " + len + " sine 440 vol 0.5";
    return run("sox -q -n -r 44100 -c 2 -b 16 '" + path("tone.wav") + "'" + synth) &&
           run("sox -q -n -r 44100 -c 2" + tags + "'" + path("tone.ogg") + "'" + synth) &&
           run("sox -q -n -r 44100 -c 2" + tags + "'" + path("tone.flac") + "'" + synth) &&
           run("ffmpeg -v error -y -i '" + path("tone.wav") +
               "' -metadata title=Song -metadata artist=Ann -metadata album=Tape -write_id3v1 1 '" +
               path("tone.mp3") + "'");
  }

 private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
  std::filesystem::path dir_;
};

}  // namespace test
