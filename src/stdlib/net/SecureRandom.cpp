/*
 * Feeds bytes from one process-wide CTR-DRBG both to direct callers (fill) and to mbed TLS as its
 * random callback (generate). The generator is seeded on first use, and a request holds its mutex
 * throughout, since drawing bytes changes the context.
 */
#include "stdlib/net/SecureRandom.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <mutex>

#include "core/Error.h"

namespace brindle::net {

namespace {

struct Generator {
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  std::mutex mutex;
  // Non-zero until the seed call succeeds. If seeding fails, its error code answers the later
  // requests too, as it is not tried again.
  int seeded = -1;

  Generator() {
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    static const unsigned char personal[] = "brindle";
    seeded = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, personal, sizeof personal - 1);
  }
  ~Generator() {
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
  }
};

Generator& generator() {
  static Generator g;
  return g;
}

}  // namespace

int SecureRandom::generate(void*, unsigned char* out, size_t len) {
  Generator& g = generator();
  std::lock_guard lock(g.mutex);
  if (g.seeded != 0) return g.seeded;
  // The generator hands out at most MBEDTLS_CTR_DRBG_MAX_REQUEST bytes a call.
  while (len > 0) {
    size_t n = len < MBEDTLS_CTR_DRBG_MAX_REQUEST ? len : MBEDTLS_CTR_DRBG_MAX_REQUEST;
    int r = mbedtls_ctr_drbg_random(&g.drbg, out, n);
    if (r != 0) return r;
    out += n;
    len -= n;
  }
  return 0;
}

void SecureRandom::fill(uint8_t* out, size_t len) {
  if (generate(nullptr, out, len) != 0) throw Error("The random generator cannot be seeded");
}

}  // namespace brindle::net
