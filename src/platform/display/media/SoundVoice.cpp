#include "platform/display/media/SoundVoice.h"

#include <algorithm>

#include "platform/display/audio/AudioMixer.h"

namespace brindle::display {

SoundVoice::SoundVoice(PcmData pcm, size_t startFrame, int plays, std::function<void()> onComplete,
                       std::function<void()> onStopped, std::function<void()> onClosed)
    : pcm_(std::move(pcm)),
      start_(startFrame),
      playsLeft_(std::max(plays, 1)),
      cursor_(startFrame),
      onComplete_(std::move(onComplete)),
      onStopped_(std::move(onStopped)),
      onClosed_(std::move(onClosed)) {}

bool SoundVoice::render(float* out, size_t frames) {
  const int16_t* pcm = pcm_->data();
  const size_t total = this->frames();
  size_t cursor = cursor_.load(std::memory_order_relaxed);
  size_t written = 0;
  while (written < frames && !done_) {
    if (cursor >= total) {
      // Back to the start for the next play, unless that was the last or there is nothing to
      // play from the start on.
      if (--playsLeft_ <= 0 || start_ >= total) {
        done_ = true;
        break;
      }
      cursor = start_;
    }
    size_t n = std::min(frames - written, total - cursor);
    const int16_t* in = pcm + 2 * cursor;
    float* o = out + 2 * written;
    for (size_t i = 0; i < 2 * n; ++i) o[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    written += n;
    cursor += n;
  }
  // Ending exactly at the buffer's end completes now, not one buffer of silence later.
  if (cursor >= total && (playsLeft_ <= 1 || start_ >= total)) done_ = true;
  std::fill(out + 2 * written, out + 2 * frames, 0.0f);
  cursor_.store(std::min(cursor, total), std::memory_order_relaxed);
  if (done_) {
    // The buffer being mixed starts at the clock's present value.
    endedAt_.store(AudioMixer::framesMixed() + written, std::memory_order_relaxed);
    if (onComplete_) onComplete_();
    onComplete_ = nullptr;
    onStopped_ = nullptr;
    return false;
  }
  return true;
}

bool SoundVoice::stoppedByMixer() {
  if (!done_.exchange(true) && onStopped_) onStopped_();
  onComplete_ = nullptr;
  onStopped_ = nullptr;
  return false;
}

}  // namespace brindle::display

namespace brindle::display {

void SoundVoice::leftMixer() {
  auto closed = std::move(onClosed_);
  onClosed_ = nullptr;
  if (closed) closed();
}

}  // namespace brindle::display
