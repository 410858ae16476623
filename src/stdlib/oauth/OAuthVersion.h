#pragma once

#include "core/Object.h"

namespace brindle::oauth {

// The protocol a client speaks: V1 (OAuth 1.0a, index 0) or V2 (OAuth 2.0, index 1).
class OAuthVersion : public Object {
  BRINDLE_OBJECT
 public:
  enum Index { V1 = 0, V2 = 1 };
  // The one value of each constructor, so that values compare by identity too.
  static EnumPtr get(Index index);
  // The index of a version value, or -1 for anything else.
  static int indexOf(const Value& v);
};

}  // namespace brindle::oauth
