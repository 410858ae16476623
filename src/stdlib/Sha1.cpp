/*
 * Offers one-shot SHA-1 to scripts, as hex text or raw bytes, computed by the CPU's SHA
 * instructions or by mbed TLS.
 */
#include "stdlib/Sha1.h"

#include <mbedtls/sha1.h>

#include "core/ClassBuilder.h"
#include "stdlib/Digest.h"
#include "stdlib/ShaExtensions.h"

namespace brindle::sys {

const ClassInfo& Sha1::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Sha1>("brindle.sys.Sha1")
          .staticMethod("encode", [](const Value& v) { return Digest::hex(digest(Digest::input(v, "Sha1.encode"))); })
          .staticMethod("make", [](const Value& v) { return Digest::bytes(digest(Digest::input(v, "Sha1.make"))); })
          .build();
  return info;
}

std::string Sha1::digest(std::string_view data) {
  // The test must come first: where the instructions are not compiled in, the accelerated block
  // function leaves the state untouched and the result would not be a digest.
  return ShaExtensions::available() ? ShaExtensions::sha1(data) : portableDigest(data);
}

std::string Sha1::portableDigest(std::string_view data) {
  unsigned char out[20];
  mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace brindle::sys
