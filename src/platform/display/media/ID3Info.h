#pragma once

#include <memory>

#include "core/Object.h"

namespace brindle::display {

// The tags of a sound file: from ID3v2 or ID3v1 in MP3, Vorbis comments in Ogg and FLAC, the
// INFO list in WAV. A tag the file does not have is null.
class ID3Info : public Object {
  BRINDLE_OBJECT
 public:
  Value album, artist, comment, genre, songName, track, year;

  bool empty() const;
};

using ID3InfoPtr = std::shared_ptr<ID3Info>;

}  // namespace brindle::display
