/*
 * Keeps the master transform and passes its gains on to AudioMixer, for scripts and native callers
 * alike. The transform is copied on the way in and on the way out, under a mutex, so no caller
 * ever holds the stored object. Stopping and the buffer length come straight from AudioMixer.
 */
#include "platform/display/media/SoundMixer.h"

#include <mutex>

#include "core/ClassBuilder.h"
#include "platform/display/audio/AudioMixer.h"

namespace brindle::display {

namespace {

struct Master {
  std::mutex mutex;
  SoundTransformPtr transform = std::make_shared<SoundTransform>();
};

// Built on first use, which C++ makes thread-safe for a local static.
Master& master() {
  static Master m;
  return m;
}

}  // namespace

const ClassInfo& SoundMixer::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SoundMixer>("brindle.media.SoundMixer")
      .staticMethod("stopAll", [] { SoundMixer::stopAll(); })
      .staticProperty("soundTransform", [] { return SoundMixer::soundTransform(); },
                      [](const Value& v) {
                        auto t = v.as<SoundTransform>();
                        if (!v.isNull() && !t) throw Error("Parameter soundTransform must be a SoundTransform");
                        SoundMixer::setSoundTransform(t);
                      })
      .staticProperty("bufferTime", [] { return SoundMixer::bufferTime(); })
      .staticMethod("areSoundsInaccessible", [] { return false; })
      .build();
  return info;
}

void SoundMixer::stopAll() { AudioMixer::stopAll(); }

SoundTransformPtr SoundMixer::soundTransform() {
  std::lock_guard lock(master().mutex);
  return master().transform->copy();
}

void SoundMixer::setSoundTransform(const SoundTransformPtr& transform) {
  // Null restores the default transform.
  auto t = transform ? transform->copy() : std::make_shared<SoundTransform>();
  std::lock_guard lock(master().mutex);
  master().transform = t;
  // Still under the lock, so that two setters at once cannot leave the mixer with the gains of one
  // and the stored transform of the other.
  AudioMixer::setMasterGains(t->gains());
}

double SoundMixer::bufferTime() { return AudioMixer::BUFFER_FRAMES * 1000.0 / AudioMixer::RATE; }

}  // namespace brindle::display
