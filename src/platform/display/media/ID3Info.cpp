/*
 * Registers the seven tag fields with the script class system and tells whether a sound came with
 * no tags at all.
 */
#include "platform/display/media/ID3Info.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& ID3Info::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ID3Info>("brindle.media.ID3Info")
      .constructor<>()
      .field("album", &ID3Info::album)
      .field("artist", &ID3Info::artist)
      .field("comment", &ID3Info::comment)
      .field("genre", &ID3Info::genre)
      .field("songName", &ID3Info::songName)
      .field("track", &ID3Info::track)
      .field("year", &ID3Info::year)
      .build();
  return info;
}

// A single tag that is not null makes this false. A field added to the class must join this list
// to be counted.
bool ID3Info::empty() const {
  for (const Value* v : {&album, &artist, &comment, &genre, &songName, &track, &year}) {
    if (!v->isNull()) return false;
  }
  return true;
}

}  // namespace brindle::display
