#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/display/audio/AudioSource.h"

namespace brindle::display {

// A queue of PCM frames that some other code (a video's decoder) fills and the mixer plays:
// interleaved stereo at the mixer's rate (`AudioMixer::RATE`), float (-1 .. 1) or signed 16-bit.
// Add it with `AudioMixer::add`; it plays what is queued and silence while it starves, until it
// is removed. Any thread may write; the audio thread reads.
//
//   auto stream = std::make_shared<AudioStream>();      // one second of room
//   AudioMixer::add(stream);
//   stream->write(samples, frames);                     // again as the decoder produces them
//   stream->playedFrames() / double(AudioMixer::RATE)   // seconds heard: the clock to sync to
//   AudioMixer::remove(stream);
//
// `SoundMixer.stopAll` empties the queue and calls `onStopAll` on the calling thread; the stream
// stays in the mix, so frames written afterwards play. Its gains (`setGains`, from the owner's
// sound transform) apply, and the master transform applies on top.
class AudioStream : public AudioSource {
 public:
  explicit AudioStream(size_t capacityFrames = 44100);

  // Queues up to `frames` frames; returns how many fit (the caller keeps the rest for later).
  size_t write(const float* interleaved, size_t frames);
  size_t writeS16(const int16_t* interleaved, size_t frames);
  size_t queuedFrames() const;
  size_t freeFrames() const;
  size_t capacityFrames() const { return capacity_; }
  // Frames the device has taken from this stream so far (silence while starved or paused not
  // counted): the position of what is heard, for keeping pictures in step with it.
  uint64_t playedFrames() const;
  // While paused nothing is taken from the queue and the stream is silent.
  void setPaused(bool paused);
  bool paused() const;
  // Drops what is queued (a seek); `playedFrames` goes on from where it is.
  void clear();

  // Called by `SoundMixer.stopAll`, after the queue has been emptied. Runs with the mixer's
  // lock held: it must not call back into the mixer.
  std::function<void()> onStopAll;

  bool render(float* out, size_t frames) override;
  bool stoppedByMixer() override;

 private:
  size_t pushLocked(const float* interleaved, const int16_t* s16, size_t frames);
  mutable std::mutex mutex_;
  std::vector<float> ring_;  // 2 floats a frame
  size_t capacity_;
  size_t read_ = 0;          // frame index of the oldest queued frame
  size_t queued_ = 0;
  uint64_t played_ = 0;
  bool paused_ = false;
};

using AudioStreamPtr = std::shared_ptr<AudioStream>;

}  // namespace brindle::display
