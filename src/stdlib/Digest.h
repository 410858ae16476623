#pragma once

#include <string>
#include <string_view>

#include "core/Bytes.h"
#include "core/Value.h"

namespace brindle::sys {

// What the hash classes share: reading their input and writing their output.
class Digest {
 public:
  // The bytes of a byte buffer or a string; an error for anything else.
  static std::string_view input(const Value& v, const char* who);
  static std::string hex(std::string_view raw);
  static BytesPtr bytes(std::string_view raw) { return Bytes::ofString(raw); }
};

}  // namespace brindle::sys
