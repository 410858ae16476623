#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display/media/ID3Info.h"

namespace brindle::display {

// Reads the tags of a sound file from its bytes: ID3v2 (2.2, 2.3, 2.4) at the start and ID3v1
// at the end of MP3 files (v2 wins where both have a tag), Vorbis comments in Ogg Vorbis, Opus
// and FLAC, and the INFO list of WAV files. Every length the file states is checked against the
// bytes there are; a damaged tag yields what could be read of it.
class SoundTags {
 public:
  static ID3InfoPtr read(const uint8_t* data, size_t size);
};

}  // namespace brindle::display
