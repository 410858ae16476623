/*
 * Buffers stereo PCM in a fixed ring between code that writes it and the mixer that renders it.
 * One mutex guards the ring, its indices, the played count and the pause flag. Writers append
 * behind the oldest queued frame and learn how many frames fitted; render takes from the front and
 * fills the rest with silence, so neither side waits for the other to supply data or room.
 */
#include "platform/display/audio/AudioStream.h"

#include <algorithm>

namespace brindle::display {

// A capacity of 0 becomes 1, which keeps the modulo in pushLocked from dividing by zero.
AudioStream::AudioStream(size_t capacityFrames)
    : ring_(std::max<size_t>(capacityFrames, 1) * 2), capacity_(std::max<size_t>(capacityFrames, 1)) {}

// The caller holds mutex_ and passes exactly one non-null pointer.
size_t AudioStream::pushLocked(const float* f, const int16_t* s, size_t frames) {
  size_t n = std::min(frames, capacity_ - queued_);
  // With capacity_ 8, read_ 6 and queued_ 3, writing starts at frame 1.
  size_t at = (read_ + queued_) % capacity_;
  for (size_t i = 0; i < n; ++i) {
    float* slot = &ring_[2 * at];
    if (f) {
      slot[0] = f[2 * i];
      slot[1] = f[2 * i + 1];
    } else {
      slot[0] = static_cast<float>(s[2 * i]) / 32768.0f;
      slot[1] = static_cast<float>(s[2 * i + 1]) / 32768.0f;
    }
    if (++at == capacity_) at = 0;
  }
  queued_ += n;
  return n;
}

size_t AudioStream::write(const float* interleaved, size_t frames) {
  std::lock_guard lock(mutex_);
  return pushLocked(interleaved, nullptr, frames);
}

size_t AudioStream::writeS16(const int16_t* interleaved, size_t frames) {
  std::lock_guard lock(mutex_);
  return pushLocked(nullptr, interleaved, frames);
}

size_t AudioStream::queuedFrames() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

size_t AudioStream::freeFrames() const {
  std::lock_guard lock(mutex_);
  return capacity_ - queued_;
}

uint64_t AudioStream::playedFrames() const {
  std::lock_guard lock(mutex_);
  return played_;
}

void AudioStream::setPaused(bool paused) {
  std::lock_guard lock(mutex_);
  paused_ = paused;
}

bool AudioStream::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void AudioStream::clear() {
  std::lock_guard lock(mutex_);
  read_ = 0;
  queued_ = 0;
}

bool AudioStream::render(float* out, size_t frames) {
  std::lock_guard lock(mutex_);
  size_t n = paused_ ? 0 : std::min(frames, queued_);
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = ring_[2 * read_];
    out[2 * i + 1] = ring_[2 * read_ + 1];
    if (++read_ == capacity_) read_ = 0;
  }
  std::fill(out + 2 * n, out + 2 * frames, 0.0f);
  queued_ -= n;
  played_ += n;
  return true;
}

bool AudioStream::stoppedByMixer() {
  // clear releases mutex_ before the callback runs, so onStopAll may write to this stream.
  clear();
  if (onStopAll) onStopAll();
  return true;
}

}  // namespace brindle::display
