/*
 * Offers one-shot MD5 to scripts, as hex text or as raw bytes: both entry points turn their
 * argument into bytes, hash them and differ just in the final conversion.
 */
#include "stdlib/Md5.h"

#include <mbedtls/md5.h>

#include "core/ClassBuilder.h"
#include "stdlib/Digest.h"

namespace brindle::sys {

const ClassInfo& Md5::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Md5>("brindle.sys.Md5")
          .staticMethod("encode", [](const Value& v) { return Digest::hex(digest(Digest::input(v, "Md5.encode"))); })
          .staticMethod("make", [](const Value& v) { return Digest::bytes(digest(Digest::input(v, "Md5.make"))); })
          .build();
  return info;
}

std::string Md5::digest(std::string_view data) {
  unsigned char out[16];
  mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  // The length is passed because a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace brindle::sys
