#pragma once

#include <memory>

#include "platform/display/events/EventDispatcher.h"
#include "platform/display/media/SoundTransform.h"
#include "platform/display/media/SoundVoice.h"

namespace brindle::display {

// One playing of a sound, made by `Sound.play`. `position` is where in the sound the playing is
// (milliseconds; back at the start time with each loop), the peaks what each speaker gets from
// it now. "soundComplete" comes on the main thread once the last loop has been played; `stop`
// ends the playing without it. A playing channel keeps itself alive, so a script need not keep
// it to hear the end.
class SoundChannel : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  SoundChannel();
  ~SoundChannel() override;

  double position() const;
  double leftPeak() const;
  double rightPeak() const;
  // A copy: changing what it returns changes nothing until it is set back.
  SoundTransformPtr soundTransform() const { return transform_->copy(); }
  void setSoundTransform(const SoundTransformPtr& transform);
  void stop();

  // Starts playing `pcm` (the sound's data) from `startMs`, `plays` times.
  void begin(const PcmData& pcm, double startMs, int plays);
  bool playing() const { return self_ != nullptr; }
  // The output's clock when the last frame was played (0 until the channel completes).
  uint64_t completedAtFrame() const { return voice_ ? voice_->endedAt() : 0; }

 private:
  void complete();
  SoundVoicePtr voice_;
  SoundTransformPtr transform_;
  std::shared_ptr<SoundChannel> self_;  // set while playing
  double stoppedAt_ = 0;
  bool stopped_ = false;  // by `stop`: a channel still waiting for its data never starts
};

using SoundChannelPtr = std::shared_ptr<SoundChannel>;

}  // namespace brindle::display
