#pragma once

#include <string>
#include <string_view>

#include "core/Object.h"

namespace brindle::sys {

// MD5 (RFC 1321): `encode` gives the lowercase hex digest of a text, `make` the digest bytes of bytes.
class Md5 : public Object {
  BRINDLE_OBJECT
 public:
  // The raw digest, 16 bytes.
  static std::string digest(std::string_view data);
};

}  // namespace brindle::sys
