#include "stdlib/ShaExtensions.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define BRINDLE_SHA_X86 1
#endif

namespace brindle::sys {

namespace {

// Runs the blocks of a message through `compress`, then the padding: a 1 bit, zeros, and the
// message's length in bits as a big-endian 64-bit number, so that the whole is a multiple of
// 64 bytes.
template <class State, class Compress>
void digestMessage(State* state, std::string_view data, Compress compress) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t whole = data.size() / 64;
  if (whole) compress(state, p, whole);
  unsigned char tail[128] = {};
  size_t rest = data.size() % 64;
  if (rest) std::memcpy(tail, p + whole * 64, rest);
  tail[rest] = 0x80;
  size_t tailBlocks = rest < 56 ? 1 : 2;
  uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i)
    tail[tailBlocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compress(state, tail, tailBlocks);
}

template <size_t N>
std::string bigEndian(const uint32_t (&state)[N], size_t bytes) {
  std::string out(N * 4, '\0');
  for (size_t i = 0; i < N; ++i) {
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<char>(state[i] >> (24 - 8 * b));
  }
  out.resize(bytes);
  return out;
}

#ifdef BRINDLE_SHA_X86

alignas(16) constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The instructions work on the state as two vectors, ABEF and CDGH, and on the message as
// vectors of four big-endian words; sha256rnds2 does two rounds, so each group of four words
// takes two of them, the second on the upper half of the words plus constants.
__attribute__((target("sha,ssse3,sse4.1"))) void sha256Compress(uint32_t state[8],
                                                                const unsigned char* data,
                                                                size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks; --blocks, data += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i w[4];  // the last four groups of message words; w[g % 4] holds group g - 4
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i m;
      if (g < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                             byteSwap);
      } else {
        // W[t-16] + s0(W[t-15]), plus W[t-7], then + s1(W[t-2]) word by word.
        __m128i partial = _mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]);
        partial = _mm_add_epi32(partial, _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4));
        m = _mm_sha256msg2_epu32(partial, w[(g + 3) % 4]);
      }
      w[g % 4] = m;
      __m128i wk =
          _mm_add_epi32(m, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Four rounds of SHA-1 with the round function of rounds 20 * f to 20 * f + 19 (an immediate
// operand, hence the switch).
__attribute__((target("sha,ssse3,sse4.1"))) inline __m128i sha1Rounds(__m128i abcd, __m128i e,
                                                                      int f) {
  switch (f) {
    case 0:
      return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1:
      return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2:
      return _mm_sha1rnds4_epu32(abcd, e, 2);
    default:
      return _mm_sha1rnds4_epu32(abcd, e, 3);
  }
}

// The state as ABCD in one vector and E in the top word of another; sha1nexte derives the
// next group's E from the ABCD of four rounds before and adds it to the message words.
__attribute__((target("sha,ssse3,sse4.1"))) void sha1Compress(uint32_t state[5],
                                                              const unsigned char* data,
                                                              size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks; --blocks, data += 64) {
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e0;
    __m128i w[4];  // w[g % 4] holds group g - 4 until group g replaces it
    __m128i previous = abcd;
    __m128i e = e0;
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      __m128i m;
      if (g < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)),
                             byteSwap);
      } else {
        __m128i partial =
            _mm_xor_si128(_mm_sha1msg1_epu32(w[g % 4], w[(g + 1) % 4]), w[(g + 2) % 4]);
        m = _mm_sha1msg2_epu32(partial, w[(g + 3) % 4]);
      }
      w[g % 4] = m;
      e = g == 0 ? _mm_add_epi32(e, m) : _mm_sha1nexte_epu32(previous, m);
      previous = abcd;
      abcd = sha1Rounds(abcd, e, g / 5);
    }
    e0 = _mm_sha1nexte_epu32(previous, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

bool detect() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

#endif

}  // namespace

bool ShaExtensions::available() {
#ifdef BRINDLE_SHA_X86
  static const bool has = detect();
  return has;
#else
  return false;
#endif
}

void ShaExtensions::sha256Blocks(uint32_t state[8], const unsigned char* data, size_t blocks) {
#ifdef BRINDLE_SHA_X86
  sha256Compress(state, data, blocks);
#else
  (void)state, (void)data, (void)blocks;
#endif
}

void ShaExtensions::sha1Blocks(uint32_t state[5], const unsigned char* data, size_t blocks) {
#ifdef BRINDLE_SHA_X86
  sha1Compress(state, data, blocks);
#else
  (void)state, (void)data, (void)blocks;
#endif
}

std::string ShaExtensions::sha256(std::string_view data) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  digestMessage(state, data, sha256Blocks);
  return bigEndian(state, 32);
}

std::string ShaExtensions::sha224(std::string_view data) {
  uint32_t state[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                       0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
  digestMessage(state, data, sha256Blocks);
  return bigEndian(state, 28);
}

std::string ShaExtensions::sha1(std::string_view data) {
  uint32_t state[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  digestMessage(state, data, sha1Blocks);
  return bigEndian(state, 20);
}

}  // namespace brindle::sys
