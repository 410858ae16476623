#pragma once

#include <string>
#include <string_view>

#include "core/Object.h"

namespace brindle::sys {

// SHA-256 (FIPS 180-4): `encode` gives the lowercase hex digest of a text, `make` the digest bytes of bytes.
class Sha256 : public Object {
  BRINDLE_OBJECT
 public:
  // The raw digest, 32 bytes.
  static std::string digest(std::string_view data);
  // The same on mbed TLS's portable code, whatever the CPU has.
  static std::string portableDigest(std::string_view data);
};

}  // namespace brindle::sys
