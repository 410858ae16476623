#pragma once

#include <mbedtls/cipher.h>
#include <mbedtls/ssl.h>

namespace brindle::net {

// Shortens the way from mbed TLS's CCM and GCM modes to its AES-NI block routine.
//
// The AEAD modes of mbed TLS 2.28 encrypt one 16-byte block at a time through a generic
// cipher context: each block goes mbedtls_cipher_update, the AES wrapper, mbedtls_aes_crypt_ecb
// and a processor check before it reaches mbedtls_aesni_crypt_ecb, twice per block for CCM.
// On a 1 KB record that chain is a good part of the cost. `apply` points the block cipher
// context inside an AES-CCM or AES-GCM context at a copy of the library's own AES function
// table whose block function calls mbedtls_aesni_crypt_ecb directly; the key schedule, the
// mode and the AES code are the library's, unchanged. It does nothing where the processor has
// no AES instructions, for other ciphers, or for contexts it does not know.
class AesNiPath {
 public:
  // Whether the block cipher behind `aead` (a CCM or GCM cipher context) now takes the short
  // way (true also when it already did).
  static bool apply(mbedtls_cipher_context_t& aead);
  // Applies to the record protection of an established session, both directions.
  static void apply(mbedtls_ssl_context& ssl);
  // Whether the processor has AES instructions that mbed TLS uses.
  static bool available();
};

}  // namespace brindle::net
