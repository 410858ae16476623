/*
 * Offers one-shot SHA-256 to scripts, as hex text or raw bytes. Both go through `digest`, which
 * uses the CPU's SHA instructions when it has them and mbed TLS otherwise.
 */
#include "stdlib/Sha256.h"

#include <mbedtls/sha256.h>

#include "core/ClassBuilder.h"
#include "stdlib/Digest.h"
#include "stdlib/ShaExtensions.h"

namespace brindle::sys {

const ClassInfo& Sha256::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Sha256>("brindle.sys.Sha256")
          .staticMethod("encode", [](const Value& v) { return Digest::hex(digest(Digest::input(v, "Sha256.encode"))); })
          .staticMethod("make", [](const Value& v) { return Digest::bytes(digest(Digest::input(v, "Sha256.make"))); })
          .build();
  return info;
}

std::string Sha256::digest(std::string_view data) {
  return ShaExtensions::available() ? ShaExtensions::sha256(data) : portableDigest(data);
}

std::string Sha256::portableDigest(std::string_view data) {
  unsigned char out[32];
  // The final 0 selects SHA-256; 1 would start from SHA-224's values and give a different digest.
  mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, 0);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace brindle::sys
