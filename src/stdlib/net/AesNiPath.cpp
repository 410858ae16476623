#include "stdlib/net/AesNiPath.h"

#include <mbedtls/aes.h>
#include <mbedtls/aesni.h>
#include <mbedtls/ccm.h>
#include <mbedtls/cipher_internal.h>
#include <mbedtls/gcm.h>
#include <mbedtls/ssl_internal.h>

#include <array>

// The short way exists where mbed TLS itself reaches AES through AES-NI.
#if defined(MBEDTLS_AESNI_C) && defined(MBEDTLS_HAVE_X86_64) && !defined(MBEDTLS_AES_ALT)
#define BRINDLE_AESNI_PATH 1
#endif

namespace brindle::net {

namespace {

#if defined(BRINDLE_AESNI_PATH)

// What mbedtls_aes_crypt_ecb does once it has found AES-NI: the same routine with the same
// key schedule, which mbed TLS builds in the form AES-NI wants whenever the instructions are
// there. The generic cipher layer's operation codes are the AES module's (encrypt 1,
// decrypt 0).
int directEcb(void* ctx, mbedtls_operation_t operation, const unsigned char* input,
              unsigned char* output) {
  return mbedtls_aesni_crypt_ecb(
      static_cast<mbedtls_aes_context*>(ctx),
      operation == MBEDTLS_DECRYPT ? MBEDTLS_AES_DECRYPT : MBEDTLS_AES_ENCRYPT, input, output);
}

// One replacement per AES key size: the library's description of AES-ECB with its function
// table copied and the block function swapped. Made once; they live as long as the process,
// as the library's own tables do.
struct Table {
  const mbedtls_cipher_info_t* original;
  mbedtls_cipher_info_t info;
  mbedtls_cipher_base_t base;
};

struct Tables {
  std::array<Table, 3> entries{};
  bool ready = false;

  Tables() {
    if (!mbedtls_aesni_has_support(MBEDTLS_AESNI_AES)) return;
    const mbedtls_cipher_type_t types[3] = {MBEDTLS_CIPHER_AES_128_ECB, MBEDTLS_CIPHER_AES_192_ECB,
                                            MBEDTLS_CIPHER_AES_256_ECB};
    for (size_t i = 0; i < 3; ++i) {
      const mbedtls_cipher_info_t* info = mbedtls_cipher_info_from_type(types[i]);
      if (!info || !info->base || info->base->cipher != MBEDTLS_CIPHER_ID_AES ||
          !info->base->ecb_func)
        return;
      Table& t = entries[i];
      t.original = info;
      t.base = *info->base;
      t.base.ecb_func = directEcb;
      t.info = *info;
      t.info.base = &t.base;
    }
    ready = true;
  }

  const mbedtls_cipher_info_t* replacementFor(const mbedtls_cipher_info_t* info) const {
    if (!ready) return nullptr;
    for (const Table& t : entries) {
      if (t.original == info) return &t.info;
      if (&t.info == info) return info;
    }
    return nullptr;
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// The block cipher context inside a CCM or GCM context, or null.
mbedtls_cipher_context_t* blockContextOf(mbedtls_cipher_context_t& aead) {
  if (!aead.cipher_info || !aead.cipher_ctx) return nullptr;
#if defined(MBEDTLS_USE_PSA_CRYPTO)
  if (aead.psa_enabled) return nullptr;
#endif
  switch (aead.cipher_info->mode) {
#if defined(MBEDTLS_CCM_C) && !defined(MBEDTLS_CCM_ALT)
    case MBEDTLS_MODE_CCM:
      return &static_cast<mbedtls_ccm_context*>(aead.cipher_ctx)->cipher_ctx;
#endif
#if defined(MBEDTLS_GCM_C) && !defined(MBEDTLS_GCM_ALT)
    case MBEDTLS_MODE_GCM:
      return &static_cast<mbedtls_gcm_context*>(aead.cipher_ctx)->cipher_ctx;
#endif
    default:
      return nullptr;
  }
}

#endif

}  // namespace

bool AesNiPath::available() {
#if defined(BRINDLE_AESNI_PATH)
  return tables().ready;
#else
  return false;
#endif
}

bool AesNiPath::apply(mbedtls_cipher_context_t& aead) {
#if !defined(BRINDLE_AESNI_PATH)
  (void)aead;
  return false;
#else
  mbedtls_cipher_context_t* block = blockContextOf(aead);
  if (!block || !block->cipher_ctx || block->cipher_info == nullptr) return false;
  if (block->cipher_info->mode != MBEDTLS_MODE_ECB) return false;
  const mbedtls_cipher_info_t* replacement = tables().replacementFor(block->cipher_info);
  if (!replacement) return false;
  block->cipher_info = replacement;
  return true;
#endif
}

void AesNiPath::apply(mbedtls_ssl_context& ssl) {
  for (mbedtls_ssl_transform* t : {ssl.transform_in, ssl.transform_out}) {
    if (!t) continue;
    apply(t->cipher_ctx_enc);
    apply(t->cipher_ctx_dec);
  }
}

}  // namespace brindle::net
