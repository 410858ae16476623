#pragma once

#include "core/Object.h"

namespace brindle::io {

// The origins a file stream's `seek` counts from.
class FileSeek : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int SeekBegin = 0;
  static constexpr int SeekCur = 1;
  static constexpr int SeekEnd = 2;

  // The origin a script gave: one of the numbers above or their names; an error otherwise.
  static int originOf(const Value& origin);
};

}  // namespace brindle::io
