/*
 * Plays PCM data through the mixer as a voice and reports how far it has got. While playing, the
 * channel holds a shared pointer to itself in self_, which is also the playing flag. Either stop
 * or complete ends the playing: whichever comes first empties self_ and freezes the position in
 * stoppedAt_, and a later complete then does nothing. voice_ stays set afterwards, so a channel
 * plays at most once.
 */
#include "platform/display/media/SoundChannel.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "platform/display/audio/AudioMixer.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

namespace {

double millisOf(size_t frames) { return static_cast<double>(frames) * 1000.0 / AudioMixer::RATE; }

}  // namespace

const ClassInfo& SoundChannel::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SoundChannel>("brindle.media.SoundChannel")
      .base<EventDispatcher>()
      .property("position", &SoundChannel::position)
      .property("leftPeak", &SoundChannel::leftPeak)
      .property("rightPeak", &SoundChannel::rightPeak)
      .property("soundTransform", &SoundChannel::soundTransform,
                [](SoundChannel& c, const Value& v) {
                  auto t = v.as<SoundTransform>();
                  // Null passes and puts a default transform back; a value of another type throws.
                  if (!v.isNull() && !t) throw Error("Parameter soundTransform must be a SoundTransform");
                  c.setSoundTransform(t);
                })
      .method("stop", &SoundChannel::stop)
      .build();
  return info;
}

SoundChannel::SoundChannel() : transform_(std::make_shared<SoundTransform>()) {}

SoundChannel::~SoundChannel() {
  if (voice_) AudioMixer::remove(voice_);
}

double SoundChannel::position() const {
  if (voice_ && playing()) return millisOf(voice_->frame());
  return stoppedAt_;
}

double SoundChannel::leftPeak() const { return voice_ && playing() ? voice_->leftPeak() : 0; }
double SoundChannel::rightPeak() const { return voice_ && playing() ? voice_->rightPeak() : 0; }

void SoundChannel::setSoundTransform(const SoundTransformPtr& transform) {
  // Without a voice the copy is just kept, and begin applies it later.
  transform_ = transform ? transform->copy() : std::make_shared<SoundTransform>();
  if (voice_) voice_->setGains(transform_->gains());
}

void SoundChannel::begin(const PcmData& pcm, double startMs, int plays) {
  if (voice_ || stopped_ || !pcm) return;
  size_t total = pcm->size() / 2;
  double start = std::isfinite(startMs) && startMs > 0 ? startMs * AudioMixer::RATE / 1000.0 : 0;
  // Compared as doubles before the cast, because converting a double too large for size_t is
  // undefined. A start past the end becomes the end.
  size_t startFrame = start >= static_cast<double>(total) ? total : static_cast<size_t>(start);
  // Weak, because the channel owns the voice and the voice gets these callbacks: a strong pointer
  // would be a cycle that keeps both alive.
  std::weak_ptr<SoundChannel> weak = std::static_pointer_cast<SoundChannel>(shared_from_this());
  // Both run on the audio thread: the channel hears of it on the main thread.
  auto onComplete = [weak] {
    Lib::post([weak] {
      if (auto self = weak.lock()) self->complete();
    });
  };
  auto onStopped = [weak] {
    Lib::post([weak] {
      if (auto self = weak.lock()) self->stop();
    });
  };
  // The output closed under it: the playing is over, nothing more will come.
  auto onClosed = [weak] {
    if (auto self = weak.lock()) self->stop();
  };
  voice_ = std::make_shared<SoundVoice>(pcm, startFrame, plays, onComplete, onStopped, onClosed);
  voice_->setGains(transform_->gains());
  self_ = std::static_pointer_cast<SoundChannel>(shared_from_this());
  AudioMixer::add(voice_);
}

void SoundChannel::stop() {
  stopped_ = true;
  if (!self_) return;
  // May be the last reference to this channel, so it has to live until the members below have been
  // used.
  auto keep = std::move(self_);
  stoppedAt_ = millisOf(voice_->frame());
  AudioMixer::remove(voice_);
}

void SoundChannel::complete() {
  if (!self_) return;  // stopped meanwhile
  auto keep = std::move(self_);
  stoppedAt_ = millisOf(voice_->frame());
  dispatchEvent(std::make_shared<Event>("soundComplete"));
}

}  // namespace brindle::display
