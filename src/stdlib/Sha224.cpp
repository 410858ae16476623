/*
 * Offers one-shot SHA-224 to scripts, as hex text or raw bytes, and picks the accelerated or the
 * mbed TLS implementation on each call.
 */
#include "stdlib/Sha224.h"

#include <mbedtls/sha256.h>

#include "core/ClassBuilder.h"
#include "stdlib/Digest.h"
#include "stdlib/ShaExtensions.h"

namespace brindle::sys {

const ClassInfo& Sha224::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Sha224>("brindle.sys.Sha224")
          .staticMethod("encode", [](const Value& v) { return Digest::hex(digest(Digest::input(v, "Sha224.encode"))); })
          .staticMethod("make", [](const Value& v) { return Digest::bytes(digest(Digest::input(v, "Sha224.make"))); })
          .build();
  return info;
}

std::string Sha224::digest(std::string_view data) {
  return ShaExtensions::available() ? ShaExtensions::sha224(data) : portableDigest(data);
}

std::string Sha224::portableDigest(std::string_view data) {
  unsigned char out[32];  // room for a whole SHA-256 digest
  // SHA-224 is SHA-256 with other starting values and a shortened result: the final 1 selects
  // those values, and the first 28 bytes are kept.
  mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, 1);
  return std::string(reinterpret_cast<const char*>(out), 28);
}

}  // namespace brindle::sys
