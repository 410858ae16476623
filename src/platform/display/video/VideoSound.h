#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace brindle::display {

// The sound of a playing video: interleaved stereo float samples at the mixer's rate, written
// by the decoder thread and read by the audio thread through a ring without locks. It plays
// only while the stream's clock runs; paused or buffering, it writes silence and keeps what it
// holds.
class VideoSound {
 public:
  VideoSound(int sampleRate, double seconds);

  int sampleRate() const { return rate_; }
  // Decoder thread: appends as many of `frames` stereo frames as fit; how many did.
  size_t push(const float* samples, size_t frames);
  // Decoder thread: frames written and not yet played.
  size_t buffered() const;
  size_t capacity() const { return capacity_; }
  // Decoder thread: drops what is buffered (a seek); the audio thread skips it on its next read.
  void flush();

  // The volume (0...1) and pan (-1 left ... 1 right) the samples are played at.
  void setVolume(double volume, double pan);

  // The stream is closed: the sound ends.
  void finish() { finished_.store(true, std::memory_order_relaxed); }

  void setPlaying(bool on) { playing_.store(on, std::memory_order_relaxed); }
  bool playing() const { return playing_.load(std::memory_order_relaxed); }

  // Audio thread: writes `frames` stereo frames into `out`, silence where nothing is buffered
  // or while not playing. False once the stream has finished with it: the mixer drops it.
  bool render(float* out, size_t frames);
  // Frames the audio thread has taken from the ring since the start (tests listen with it).
  size_t played() const { return played_.load(std::memory_order_relaxed); }

 private:
  int rate_;
  size_t capacity_;  // in frames
  std::vector<float> ring_;
  std::atomic<size_t> write_{0}, read_{0};  // counts of frames, ever growing
  std::atomic<size_t> flushTo_{SIZE_MAX};
  std::atomic<bool> playing_{false};
  std::atomic<bool> finished_{false};
  std::atomic<size_t> played_{0};
  std::atomic<float> left_{1}, right_{1};
};

using VideoSoundPtr = std::shared_ptr<VideoSound>;

}  // namespace brindle::display
