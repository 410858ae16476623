#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindle::sys {

// SHA-1 and SHA-256 on the CPU's SHA instructions (x86 SHA extensions), where it has them.
// mbed TLS's portable code does the same work several times slower; the digest classes take
// this path when `available()` and mbed TLS's otherwise, and give the same bytes either way.
class ShaExtensions {
 public:
  // Whether this CPU has the SHA extensions (and the SSSE3 and SSE4.1 they are used with);
  // checked with cpuid once.
  static bool available();

  // The whole-message digests (FIPS 180-4 padding): 32 bytes of SHA-256, 28 of SHA-224, 20 of
  // SHA-1. Only to be called when available().
  static std::string sha256(std::string_view data);
  static std::string sha224(std::string_view data);
  static std::string sha1(std::string_view data);

  // The compression functions over whole 64-byte blocks.
  static void sha256Blocks(uint32_t state[8], const unsigned char* data, size_t blocks);
  static void sha1Blocks(uint32_t state[5], const unsigned char* data, size_t blocks);
};

}  // namespace brindle::sys
