/*
 * Checks the SHA, MD5 and Base64 classes against published vectors, and the SHA implementations
 * against one another. A table gives each SHA class its three digest functions; pathsOf turns a
 * row into the list that can run on this CPU, and both SHA tests loop over that list. The vector
 * tests pass each digest through Digest::hex, while the padding test compares digests directly.
 * The Base64 tests cover both directions and the exact error texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ErrorOf.h"
#include "stdlib/Base64.h"
#include "stdlib/Digest.h"
#include "stdlib/Md5.h"
#include "stdlib/Sha1.h"
#include "stdlib/Sha224.h"
#include "stdlib/Sha256.h"
#include "stdlib/ShaExtensions.h"

namespace brindle::sys {
namespace {

const std::string kAbc = "abc";
// 56 bytes, or 448 bits: the marker byte and the 8-byte length bring it to 65, one more than a
// block, so the padding spills into a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// Exactly 15,625 blocks of 64 bytes, so the padding takes a block of its own.
const std::string kMillion(1'000'000, 'a');

struct DigestCase {
  const char* name;
  std::string (*digest)(std::string_view);
  std::string (*portable)(std::string_view);
  std::string (*extensions)(std::string_view);
};

const DigestCase kShaFamily[] = {
    {"SHA-1", Sha1::digest, Sha1::portableDigest, ShaExtensions::sha1},
    {"SHA-224", Sha224::digest, Sha224::portableDigest, ShaExtensions::sha224},
    {"SHA-256", Sha256::digest, Sha256::portableDigest, ShaExtensions::sha256},
};

// Every way a digest is made here: the one the classes choose, mbed TLS's portable code, and
// the CPU's SHA instructions where this machine has them.
std::vector<std::pair<const char*, std::string (*)(std::string_view)>> pathsOf(const DigestCase& c) {
  std::vector<std::pair<const char*, std::string (*)(std::string_view)>> paths = {
      {"chosen", c.digest}, {"portable", c.portable}};
  if (ShaExtensions::available()) paths.emplace_back("SHA instructions", c.extensions);
  return paths;
}

// FIPS 180-4 examples (and the usual empty and million-'a' messages), on every path.
TEST(Crypto, ShaFamilyMatchesTheStandardsVectors) {
  const std::string empty;
  const struct {
    // Index into kShaFamily: 0 is SHA-1, 1 is SHA-224, 2 is SHA-256. Reordering that table means
    // renumbering these rows.
    size_t family;
    const std::string& input;
    const char* hex;
  } cases[] = {
      {0, kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {0, k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {0, empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {0, kMillion, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {1, kAbc, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {1, k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {1, kMillion, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
      {2, kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {2, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {2, empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {2, kMillion, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    for (const auto& [path, digest] : pathsOf(kShaFamily[c.family])) {
      EXPECT_EQ(Digest::hex(digest(c.input)), c.hex) << kShaFamily[c.family].name << " " << path << " "
                                                     << c.input.substr(0, 20);
    }
  }
}

// Every length around the padding's edges (55, 56, 63, 64 bytes in the last block) and a few
// whole blocks: each path gives the portable code's digest.
TEST(Crypto, ShaPathsAgreeOnEveryPaddingLength) {
  std::string data;
  // The bytes step by 131 modulo 256 (7, 138, 13 and so on). As 131 is odd, no value repeats
  // within 256 bytes, so swapped or repeated blocks do not go unnoticed as they would in uniform
  // data.
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 131 + 7));
  for (const DigestCase& c : kShaFamily) {
    for (size_t n = 0; n <= data.size(); ++n) {
      std::string_view part(data.data(), n);
      for (const auto& [path, digest] : pathsOf(c)) {
        // ASSERT ends the test at the first differing length, which is the useful one, instead of
        // reporting hundreds that follow from it.
        ASSERT_EQ(digest(part), c.portable(part)) << c.name << " " << path << " length " << n;
      }
    }
  }
}

// The 62-byte message has no room left in its block for the 9 bytes of marker and length, and the
// 80-byte one passes a block by itself, so both need two blocks.
TEST(Crypto, Md5MatchesTheRfc1321Suite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, hex] : cases) EXPECT_EQ(Digest::hex(Md5::digest(input)), hex) << input;
}

// RFC 4648, section 10; unpadded text decodes too.
TEST(Crypto, Base64MatchesTheRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(Base64::encode(plain), coded);
    EXPECT_EQ(Base64::decode(coded), plain);
    // Drops the padding, "Zg==" to "Zg", to test the unpadded form in both directions.
    std::string bare = coded;
    while (!bare.empty() && bare.back() == '=') bare.pop_back();
    EXPECT_EQ(Base64::encode(plain, false), bare);
    EXPECT_EQ(Base64::decode(bare), plain);
  }
  EXPECT_EQ(Base64::decode("Zm9v\r\nYmFy"), "foobar");
  // The length is explicit because the first byte is NUL, which would end a plain C string at
  // once.
  std::string binary("\0\xff\x10", 3);
  EXPECT_EQ(Base64::decode(Base64::encode(binary)), binary);
}

TEST(Crypto, Base64RefusesWhatIsNotBase64) {
  EXPECT_EQ(errorOf([] { Base64::decode("Zm9v!"); }), "Invalid Base64 character at offset 4");
  // One full group of four leaves a single character, whose 6 bits cannot make a byte.
  EXPECT_EQ(errorOf([] { Base64::decode("Zm9vY"); }), "Invalid Base64 length: 5 characters");
  // Eight characters are a valid length, so the refusal comes from text following the padding.
  EXPECT_EQ(errorOf([] { Base64::decode("Zg==Zg=="); }), "Invalid Base64 text: misplaced padding");
}

}  // namespace
}  // namespace brindle::sys
