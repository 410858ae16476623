#pragma once

#include <memory>

#include "core/Object.h"
#include "core/Record.h"

namespace brindle::api {

// `Lib.Media.Audio`: `Sound` (its `new` records the sound in the instance's `sounds`, which the
// instance's end closes), `SoundTransform`, and the bare classes `SoundChannel` and
// `SoundMixer`. Also the teardown's step that stops every sound.
class LuaMediaAudio : public Object {
  BRINDLE_OBJECT
 public:
  static RecordPtr table(const std::weak_ptr<Record>& instance);
  // Registers the teardown's "stop every sound channel" step.
  static void install();
};

}  // namespace brindle::api
