/*
 * Carries stereo samples from a writing thread to a reading thread through a ring indexed by two
 * growing frame counters. push() advances write_ once its samples are in place, and render()
 * advances read_ once it has copied them out. flush() leaves read_ alone and posts a mark in
 * flushTo_, which the next render() takes up.
 */
#include "platform/display/video/VideoSound.h"

#include <algorithm>

namespace brindle::display {

// 48000 Hz for 0.5 seconds gives 24000 frames, stored as 48000 floats.
VideoSound::VideoSound(int sampleRate, double seconds)
    : rate_(sampleRate),
      capacity_(std::max<size_t>(1024, size_t(sampleRate * seconds))),
      ring_(capacity_ * 2) {}

size_t VideoSound::buffered() const {
  size_t w = write_.load(std::memory_order_acquire);
  size_t r = read_.load(std::memory_order_acquire);
  size_t f = flushTo_.load(std::memory_order_acquire);
  // A flush still pending counts as done: written 5000, read 3000, mark 4500 leaves 500.
  if (f != SIZE_MAX) r = std::max(r, f);
  return w - std::min(r, w);
}

size_t VideoSound::push(const float* samples, size_t frames) {
  size_t w = write_.load(std::memory_order_relaxed);
  size_t n = std::min(frames, capacity_ - buffered());
  for (size_t i = 0; i < n; ++i) {
    size_t at = ((w + i) % capacity_) * 2;
    ring_[at] = samples[i * 2];
    ring_[at + 1] = samples[i * 2 + 1];
  }
  write_.store(w + n, std::memory_order_release);
  return n;
}

void VideoSound::flush() {
  flushTo_.store(write_.load(std::memory_order_relaxed), std::memory_order_release);
}

void VideoSound::setVolume(double volume, double pan) {
  double v = std::clamp(volume, 0.0, 1.0), p = std::clamp(pan, -1.0, 1.0);
  // Only the side panned away from gets quieter: volume 0.8 with pan 0.5 gives left 0.4, right
  // 0.8.
  left_.store(float(v * (p > 0 ? 1 - p : 1)), std::memory_order_relaxed);
  right_.store(float(v * (p < 0 ? 1 + p : 1)), std::memory_order_relaxed);
}

bool VideoSound::render(float* out, size_t frames) {
  // Taken up even when not playing, so a flush during a pause still drops the old sound.
  size_t f = flushTo_.exchange(SIZE_MAX, std::memory_order_acq_rel);
  size_t r = read_.load(std::memory_order_relaxed);
  if (f != SIZE_MAX && f > r) r = f;
  size_t n = 0;
  if (playing()) {
    size_t w = write_.load(std::memory_order_acquire);
    n = std::min(frames, w - r);
    float left = left_.load(std::memory_order_relaxed), right = right_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
      size_t at = ((r + i) % capacity_) * 2;
      out[i * 2] = ring_[at] * left;
      out[i * 2 + 1] = ring_[at + 1] * right;
    }
  }
  std::fill(out + n * 2, out + frames * 2, 0.0f);
  read_.store(r + n, std::memory_order_release);
  played_.fetch_add(n, std::memory_order_relaxed);
  return !finished_.load(std::memory_order_relaxed);
}

}  // namespace brindle::display
