#pragma once

#include <string>
#include <string_view>

#include "core/Object.h"

namespace brindle::sys {

// Base64 (RFC 4648, section 4). `complement` pads the text with "=" to a multiple of four;
// decoding takes text with or without the padding, and line breaks in it.
class Base64 : public Object {
  BRINDLE_OBJECT
 public:
  static std::string encode(std::string_view data, bool complement = true);
  // Text that is not Base64 raises an error naming the offending position.
  static std::string decode(std::string_view text, bool complement = true);
};

}  // namespace brindle::sys
