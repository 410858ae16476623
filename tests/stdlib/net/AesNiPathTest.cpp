#include <gtest/gtest.h>
#include <mbedtls/cipher.h>

#include <string>
#include <vector>

#include "stdlib/net/AesNiPath.h"

namespace brindle::net {
namespace {

// An AEAD cipher context set up with a fixed key, freed with the object.
struct Aead {
  mbedtls_cipher_context_t ctx;
  explicit Aead(mbedtls_cipher_type_t type) {
    mbedtls_cipher_init(&ctx);
    const mbedtls_cipher_info_t* info = mbedtls_cipher_info_from_type(type);
    ok = info && mbedtls_cipher_setup(&ctx, info) == 0;
    std::vector<unsigned char> key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 3);
    ok = ok && mbedtls_cipher_setkey(&ctx, key.data(), static_cast<int>(info->key_bitlen),
                                     MBEDTLS_ENCRYPT) == 0;
  }
  ~Aead() { mbedtls_cipher_free(&ctx); }
  Aead(const Aead&) = delete;
  Aead& operator=(const Aead&) = delete;

  std::string seal(const std::string& plain, unsigned char nonce) {
    unsigned char iv[12] = {nonce, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const unsigned char ad[13] = {0x17, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42};
    std::string out(plain.size() + 16, '\0');
    size_t len = 0;
    int r = mbedtls_cipher_auth_encrypt_ext(
        &ctx, iv, sizeof iv, ad, sizeof ad, reinterpret_cast<const unsigned char*>(plain.data()),
        plain.size(), reinterpret_cast<unsigned char*>(out.data()), out.size(), &len, 16);
    EXPECT_EQ(r, 0);
    out.resize(len);
    return out;
  }
  // The plain text, or "refused" when the tag does not verify.
  std::string open(const std::string& sealed, unsigned char nonce) {
    unsigned char iv[12] = {nonce, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const unsigned char ad[13] = {0x17, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42};
    std::string out(sealed.size(), '\0');
    size_t len = 0;
    int r = mbedtls_cipher_auth_decrypt_ext(
        &ctx, iv, sizeof iv, ad, sizeof ad, reinterpret_cast<const unsigned char*>(sealed.data()),
        sealed.size(), reinterpret_cast<unsigned char*>(out.data()), out.size(), &len, 16);
    if (r != 0) return "refused";
    out.resize(len);
    return out;
  }
  bool ok = false;
};

// A context on the short way seals exactly what the library's own way seals, opens what it
// sealed, and still refuses a changed byte; for every AES key size of CCM and GCM and lengths
// around the block size and a full record.
TEST(AesNiPath, SealsAsTheLibraryDoes) {
  const mbedtls_cipher_type_t types[] = {MBEDTLS_CIPHER_AES_128_CCM, MBEDTLS_CIPHER_AES_256_CCM,
                                         MBEDTLS_CIPHER_AES_128_GCM, MBEDTLS_CIPHER_AES_192_GCM,
                                         MBEDTLS_CIPHER_AES_256_GCM};
  const size_t lengths[] = {0, 1, 15, 16, 17, 1024, 16384};
  for (mbedtls_cipher_type_t type : types) {
    SCOPED_TRACE(mbedtls_cipher_info_from_type(type)->name);
    Aead plain(type), shortened(type);
    ASSERT_TRUE(plain.ok && shortened.ok);
    EXPECT_EQ(AesNiPath::apply(shortened.ctx), AesNiPath::available());
    EXPECT_EQ(AesNiPath::apply(shortened.ctx), AesNiPath::available())
        << "a second time changes nothing";
    for (size_t n : lengths) {
      SCOPED_TRACE(n);
      std::string text(n, '\0');
      for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(i * 31 + n);
      std::string sealed = shortened.seal(text, static_cast<unsigned char>(n));
      EXPECT_EQ(sealed, plain.seal(text, static_cast<unsigned char>(n)));
      EXPECT_EQ(plain.open(sealed, static_cast<unsigned char>(n)), text);
      EXPECT_EQ(shortened.open(sealed, static_cast<unsigned char>(n)), text);
      sealed[sealed.size() / 2] ^= 1;
      EXPECT_EQ(shortened.open(sealed, static_cast<unsigned char>(n)), "refused");
    }
  }
}

// Ciphers without an AES block behind them are left alone.
TEST(AesNiPath, LeavesOtherCiphersAlone) {
  Aead chacha(MBEDTLS_CIPHER_CHACHA20_POLY1305);
  ASSERT_TRUE(chacha.ok);
  const mbedtls_cipher_info_t* before = chacha.ctx.cipher_info;
  EXPECT_FALSE(AesNiPath::apply(chacha.ctx));
  EXPECT_EQ(chacha.ctx.cipher_info, before);
  EXPECT_EQ(chacha.open(chacha.seal("brindle", 1), 1), "brindle");
  mbedtls_cipher_context_t empty;
  mbedtls_cipher_init(&empty);
  EXPECT_FALSE(AesNiPath::apply(empty));
}

}  // namespace
}  // namespace brindle::net
