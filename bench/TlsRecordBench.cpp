// What sealing and opening one TLS record costs in each AEAD cipher of mbed TLS 2.28 that a
// TLS socket may negotiate, through the generic cipher layer as the record layer calls it, and
// for AES-CCM and AES-GCM also with the block cipher on the short way to AES-NI that sessions
// use (AesNiPath). One record of 1 KB, the echo benchmark's message, and one of 16 KB.
//
//   ./build/brindle_bench --benchmark_filter=TlsRecord --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <mbedtls/cipher.h>

#include <vector>

#include "stdlib/net/AesNiPath.h"

namespace {

void sealAndOpen(benchmark::State& state, mbedtls_cipher_type_t type, bool shortWay) {
  const size_t len = static_cast<size_t>(state.range(0));
  const mbedtls_cipher_info_t* info = mbedtls_cipher_info_from_type(type);
  mbedtls_cipher_context_t enc, dec;
  mbedtls_cipher_init(&enc);
  mbedtls_cipher_init(&dec);
  unsigned char key[32] = {7, 1, 2, 3};
  if (!info || mbedtls_cipher_setup(&enc, info) != 0 || mbedtls_cipher_setup(&dec, info) != 0 ||
      mbedtls_cipher_setkey(&enc, key, static_cast<int>(info->key_bitlen), MBEDTLS_ENCRYPT) != 0 ||
      mbedtls_cipher_setkey(&dec, key, static_cast<int>(info->key_bitlen), MBEDTLS_DECRYPT) != 0) {
    state.SkipWithError("cipher set-up failed");
    return;
  }
  if (shortWay && !(brindle::net::AesNiPath::apply(enc) && brindle::net::AesNiPath::apply(dec))) {
    state.SkipWithError("no AES-NI here");
    return;
  }
  std::vector<unsigned char> plain(len, 'x'), sealed(len + 16), opened(len);
  unsigned char iv[12] = {0};
  const unsigned char ad[13] = {0x17, 3, 3};
  uint64_t sequence = 0;
  for (auto _ : state) {
    ++sequence;
    for (int i = 0; i < 8; ++i) iv[4 + i] = static_cast<unsigned char>(sequence >> (8 * i));
    size_t n = 0, m = 0;
    mbedtls_cipher_auth_encrypt_ext(&enc, iv, sizeof iv, ad, sizeof ad, plain.data(), len,
                                    sealed.data(), sealed.size(), &n, 16);
    if (mbedtls_cipher_auth_decrypt_ext(&dec, iv, sizeof iv, ad, sizeof ad, sealed.data(), n,
                                        opened.data(), opened.size(), &m, 16) != 0) {
      state.SkipWithError("the record did not open");
      break;
    }
    benchmark::DoNotOptimize(opened.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
  mbedtls_cipher_free(&enc);
  mbedtls_cipher_free(&dec);
}

void BM_TlsRecord_Aes128Ccm(benchmark::State& s) {
  sealAndOpen(s, MBEDTLS_CIPHER_AES_128_CCM, false);
}
void BM_TlsRecord_Aes128Ccm_AesNiPath(benchmark::State& s) {
  sealAndOpen(s, MBEDTLS_CIPHER_AES_128_CCM, true);
}
void BM_TlsRecord_Aes128Gcm(benchmark::State& s) {
  sealAndOpen(s, MBEDTLS_CIPHER_AES_128_GCM, false);
}
void BM_TlsRecord_Aes128Gcm_AesNiPath(benchmark::State& s) {
  sealAndOpen(s, MBEDTLS_CIPHER_AES_128_GCM, true);
}
void BM_TlsRecord_Aes256Gcm(benchmark::State& s) {
  sealAndOpen(s, MBEDTLS_CIPHER_AES_256_GCM, false);
}
void BM_TlsRecord_Aes256Gcm_AesNiPath(benchmark::State& s) {
  sealAndOpen(s, MBEDTLS_CIPHER_AES_256_GCM, true);
}
void BM_TlsRecord_ChaCha20Poly1305(benchmark::State& s) {
  sealAndOpen(s, MBEDTLS_CIPHER_CHACHA20_POLY1305, false);
}

BENCHMARK(BM_TlsRecord_Aes128Ccm)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TlsRecord_Aes128Ccm_AesNiPath)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TlsRecord_Aes128Gcm)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TlsRecord_Aes128Gcm_AesNiPath)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TlsRecord_Aes256Gcm)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TlsRecord_Aes256Gcm_AesNiPath)->Arg(1024)->Arg(16384);
BENCHMARK(BM_TlsRecord_ChaCha20Poly1305)->Arg(1024)->Arg(16384);

}  // namespace
