/*
 * Builds the audio table and supplies the teardown's step for silencing sounds. A sound
 * constructed by a script is also entered in its instance's list, so the host can find it after
 * the script has dropped it.
 */
#include "lua_api/LuaMediaAudio.h"

#include "core/ClassBuilder.h"
#include "host/InstanceRecord.h"
#include "host/LuaManager.h"
#include "lua_api/ModuleEntries.h"
#include "platform/display/media/Sound.h"
#include "platform/display/media/SoundChannel.h"
#include "platform/display/media/SoundMixer.h"
#include "platform/display/media/SoundTransform.h"

namespace brindle::api {

using namespace display;
using IR = hlua::InstanceRecord;

const ClassInfo& LuaMediaAudio::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaMediaAudio>("LuaMediaAudio").build();
  return info;
}

RecordPtr LuaMediaAudio::table(const std::weak_ptr<Record>& weakInstance) {
  const ClassInfo& soundClass = Sound::staticClassInfo();
  auto newSound = makeFunction([weakInstance, &soundClass](Args a) -> Value {
    Value sound(soundClass.construct(a));
    // Listed until the instance ends, which closes it.
    if (auto sounds = IR::list(weakInstance.lock(), IR::SOUNDS)) sounds->push(sound);
    // Reached even if the instance is gone or has no list; the sound is then returned unlisted.
    return sound;
  });
  return Record::make({
      {"Sound", classEntry(soundClass, newSound)},
      {"SoundTransform", classEntry(SoundTransform::staticClassInfo())},
      {"SoundChannel", &SoundChannel::staticClassInfo()},
      {"SoundMixer", &SoundMixer::staticClassInfo()},
  });
}

// Assigns the step, replacing an earlier one, so it has to run before the first teardown.
void LuaMediaAudio::install() {
  hlua::LuaManager::releaseSteps().stopAllSounds = [] { SoundMixer::stopAll(); };
}

}  // namespace brindle::api
