#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/audio/AudioSource.h"

namespace brindle::display {

// The process's one audio output: SDL's audio device opened once through SDL2_mixer, and the
// mixer that sums every playing source (sound channels, video sound, any `AudioSource`) into it.
//
// The device opens on first use: the system's device (PulseAudio, ALSA, ...), or SDL's "dummy"
// driver where there is none, which consumes samples at real time, so positions and completion
// times behave as with a speaker. `SDL_AUDIODRIVER` chooses a driver outright (tests use "disk",
// which writes what would be heard to `SDL_DISKAUDIOFILE` as raw signed 16-bit stereo at RATE).
//
// The mixer works in float: each source renders stereo frames, its gains are applied, the
// master gains (`SoundMixer.soundTransform`) on top, and the sum is clipped to 16 bits for the
// device. Sources render on SDL's audio thread in buffers of BUFFER_FRAMES frames.
//
// Every function may be called from any thread.
class AudioMixer {
 public:
  static constexpr int RATE = 44100;
  static constexpr int CHANNELS = 2;
  static constexpr int BUFFER_FRAMES = 512;

  // Opens the device when it is not open; raises an error naming the reason when not even the
  // dummy driver opens.
  static void open();
  static bool isOpen();
  // Drops every source and closes the device; the next use opens it again (and reads
  // SDL_AUDIODRIVER again).
  static void close();
  // The SDL driver in use ("pulseaudio", "alsa", "dummy", "disk"), empty when closed.
  static std::string driver();

  // Starts mixing `source` (opening the device when needed); adding it twice changes nothing.
  static void add(const AudioSourcePtr& source);
  static void remove(const AudioSourcePtr& source);
  static bool contains(const AudioSourcePtr& source);
  static size_t sourceCount();

  // Tells every source that it is stopped (`stoppedByMixer`) and drops those that do not ask to
  // stay (sound channels go; video streams stay, emptied).
  static void stopAll();

  static void setMasterGains(const AudioGains& gains);
  static AudioGains masterGains();

  // Frames handed to the device since it opened: the output's clock.
  static uint64_t framesMixed();

  // Decodes a whole compressed file (WAV, OGG Vorbis, MP3, FLAC; also AIFF, VOC, Opus) to
  // interleaved signed 16-bit stereo at RATE. Raises an error with the decoder's reason for data
  // it cannot decode. Opens the device when needed (the decoders convert to its format). Any
  // thread; decodes run one at a time.
  static std::vector<int16_t> decode(const uint8_t* data, size_t size);
  // Lets go of what SDL keeps for the calling thread (its error text): a thread of our own that
  // decoded calls it before it ends.
  static void endThread();
};

}  // namespace brindle::display
