#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brindle::display {

// Decoders play through what they can of a damaged file and say nothing, so a file is checked
// against what it declares of itself: a WAV data chunk longer than the file, an Ogg stream
// whose last page does not end it, FLAC or Ogg Vorbis whose decoded length falls short of the
// length in its headers, MP3 whose frames run past the end of the file or fall short of its
// Xing or Info frame count. Nothing decoded at all is damage too.
class SoundFileCheck {
 public:
  // What is wrong with the file, given the frames decoded from it (at the mixer's rate); nothing
  // when it looks whole.
  static std::optional<std::string> damage(const uint8_t* data, size_t size, size_t decodedFrames);
};

}  // namespace brindle::display
