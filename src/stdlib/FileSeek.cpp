/*
 * Publishes the three seek origins to scripts as static properties, and turns the origin a script
 * hands back, by number or by name, into one of those numbers.
 */
#include "stdlib/FileSeek.h"

#include "core/ClassBuilder.h"

namespace brindle::io {

const ClassInfo& FileSeek::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FileSeek>("brindle.io.FileSeek")
      .staticProperty("SeekBegin", [] { return SeekBegin; })
      .staticProperty("SeekCur", [] { return SeekCur; })
      .staticProperty("SeekEnd", [] { return SeekEnd; })
      .build();
  return info;
}

int FileSeek::originOf(const Value& origin) {
  if (origin.isNull()) return SeekBegin;
  if (origin.isNumber()) {
    int64_t n = origin.toInt();
    // Relies on the constants being consecutive; 3 or -1 falls through to the error.
    if (n >= SeekBegin && n <= SeekEnd) return static_cast<int>(n);
  } else if (origin.isString()) {
    const std::string& s = origin.str();
    if (s == "SeekBegin") return SeekBegin;
    if (s == "SeekCur") return SeekCur;
    if (s == "SeekEnd") return SeekEnd;
  }
  throw Error("Not a seek origin: " + origin.toString());
}

}  // namespace brindle::io
