#pragma once

#include <memory>

#include "core/Object.h"
#include "platform/display/audio/AudioSource.h"

namespace brindle::display {

// Volume and routing of a sound: `volume` (0 .. 1, more amplifies), `pan` (-1 full left ..
// 1 full right: the other speaker is turned down linearly), and the four channel gains that
// route each input channel to each speaker. Channels and the mixer take a copy of it.
class SoundTransform : public Object {
  BRINDLE_OBJECT
 public:
  explicit SoundTransform(double volume = 1, double pan = 0) : volume(volume), pan(pan) {}

  double volume;
  double pan;
  double leftToLeft = 1, leftToRight = 0, rightToLeft = 0, rightToRight = 1;

  AudioGains gains() const;
  std::shared_ptr<SoundTransform> copy() const { return std::make_shared<SoundTransform>(*this); }
};

using SoundTransformPtr = std::shared_ptr<SoundTransform>;

}  // namespace brindle::display
