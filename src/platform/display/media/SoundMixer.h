#pragma once

#include "core/Object.h"
#include "platform/display/media/SoundTransform.h"

namespace brindle::display {

// What all sounds share: the master `soundTransform` (applied on top of each channel's, and to
// video sound) and `stopAll`, which stops every playing channel (without "soundComplete") and
// empties the queues of video sound.
class SoundMixer : public Object {
  BRINDLE_OBJECT
 public:
  static void stopAll();
  // Copies, as with channels.
  static SoundTransformPtr soundTransform();
  static void setSoundTransform(const SoundTransformPtr& transform);
  // Milliseconds of sound buffered ahead: the mixer's buffer.
  static double bufferTime();
};

}  // namespace brindle::display
