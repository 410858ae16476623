#pragma once

#include <cstddef>
#include <cstdint>

namespace brindle::net {

// The process's cryptographic random generator: mbed TLS's CTR-DRBG, seeded once from the
// system's entropy source. Safe to use from any thread.
class SecureRandom {
 public:
  // Fills `out`; an error when the generator cannot be seeded.
  static void fill(uint8_t* out, size_t len);
  // The callback form that mbed TLS takes (`p_rng` is unused): 0 or an mbed TLS error code.
  static int generate(void* p_rng, unsigned char* out, size_t len);
};

}  // namespace brindle::net
