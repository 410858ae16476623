#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/display/audio/AudioSource.h"

namespace brindle::display {

// Decoded sound data: interleaved signed 16-bit stereo at the mixer's rate, shared by the
// sound and every channel that plays it, so that closing the sound never pulls samples from
// under a playing channel.
using PcmData = std::shared_ptr<const std::vector<int16_t>>;

// One playing of a sound in the mixer: from `startFrame`, `plays` times (each time back from
// `startFrame`). `onComplete` is called on the audio thread once the last frame has been
// handed to the device; `onStopped` when `SoundMixer.stopAll` drops it. Neither is called after
// the other, nor twice. `onClosed` runs when the output closes while the voice plays.
class SoundVoice : public AudioSource {
 public:
  SoundVoice(PcmData pcm, size_t startFrame, int plays, std::function<void()> onComplete,
             std::function<void()> onStopped, std::function<void()> onClosed);

  bool render(float* out, size_t frames) override;
  bool stoppedByMixer() override;
  void leftMixer() override;

  // The frame of the sound being played now (after the end: the end).
  size_t frame() const { return cursor_.load(std::memory_order_relaxed); }
  bool finished() const { return done_.load(std::memory_order_relaxed); }
  // The output's clock (`AudioMixer::framesMixed`) at the last frame played, once it ended.
  uint64_t endedAt() const { return endedAt_.load(std::memory_order_relaxed); }
  size_t frames() const { return pcm_->size() / 2; }

 private:
  PcmData pcm_;
  size_t start_;
  int playsLeft_;
  std::atomic<size_t> cursor_;
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> endedAt_{0};
  std::function<void()> onComplete_, onStopped_, onClosed_;
};

using SoundVoicePtr = std::shared_ptr<SoundVoice>;

}  // namespace brindle::display
