/*
 * Checks the UTF-8 codec from both sides: decoding, measuring and repairing byte strings, and
 * encoding code points. The thread running through the tests is that a byte which belongs to no
 * valid sequence counts as one character, U+FFFD, so code points, lengths and positions agree on
 * damaged text as well. The last test reads lines from a byte source and covers the byte order
 * mark.
 */
#include "core/Utf8Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ErrorOf.h"

namespace brindle {
namespace {

// The euro sign, U+1F600 and "é": characters of three, four and two bytes.
const std::string kEuro = "\xE2\x82\xAC";
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kEAcute = "\xC3\xA9";

TEST(Utf8CodecTest, DecodesEachInputIntoCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> codePoints;
    bool valid;
  } cases[] = {
      {"ASCII and NUL", std::string("a\0b", 3), {'a', 0, 'b'}, true},
      {"two, three and four bytes", kEAcute + kEuro + kGrin, {0xE9, 0x20AC, 0x1F600}, true},
      {"the ends of the ranges", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       {0x7F, 0x7FF, 0xFFFF, 0x10FFFF}, true},
      {"a stray continuation byte", "\x80" "a", {0xFFFD, 'a'}, false},
      {"an overlong form", "\xC0\xAF", {0xFFFD, 0xFFFD}, false},
      {"an overlong three-byte form", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}, false},
      {"a surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, false},
      {"cut short at the end", "a\xE2\x82", {'a', 0xFFFD, 0xFFFD}, false},
      {"cut short before ASCII", "\xE2" "a", {0xFFFD, 'a'}, false},
      {"bytes that never start a sequence", "\xF5\xFF", {0xFFFD, 0xFFFD}, false},
  };
  for (const Case& k : cases) {
    // Each bad byte is replaced by itself, not as a group: the surrogate ED A0 80 gives three
    // U+FFFD, and E2 followed by "a" gives one U+FFFD and keeps the "a".
    EXPECT_EQ(Utf8Codec::codePoints(k.text), k.codePoints) << k.name;
    EXPECT_EQ(Utf8Codec::length(k.text), k.codePoints.size()) << k.name;
    EXPECT_EQ(Utf8Codec::isValid(k.text), k.valid) << k.name;
    std::string wellFormed = Utf8Codec::makeWellFormed(k.text);
    EXPECT_TRUE(Utf8Codec::isValid(wellFormed)) << k.name;
    // Repairing must not change how the text decodes: a bad byte becomes an encoded U+FFFD, which
    // reads back as the same code point.
    EXPECT_EQ(Utf8Codec::codePoints(wellFormed), k.codePoints) << k.name;
    if (k.valid) {
      EXPECT_EQ(wellFormed, k.text) << k.name;
    }
  }
}

TEST(Utf8CodecTest, EncodesWhatItDecodes) {
  // The values sit on both sides of the changes in encoded length (0x7F and 0x80, 0x7FF and 0x800,
  // 0xFFFD and 0x10000) and of the surrogate gap (0xD7FF and 0xE000).
  for (uint32_t cp : {0x0u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu,
                      0x10000u, 0x10FFFFu}) {
    std::string s = Utf8Codec::encode(cp);
    size_t i = 0;
    uint32_t back = 0;
    EXPECT_TRUE(Utf8Codec::decode(s, i, back)) << cp;
    EXPECT_EQ(back, cp);
    // Decoding moves the index past the bytes it used.
    EXPECT_EQ(i, s.size()) << cp;
  }
  EXPECT_EQ(Utf8Codec::encode(0x20AC), kEuro);
  EXPECT_FALSE(Utf8Codec::isScalar(0xD800));
  EXPECT_FALSE(Utf8Codec::isScalar(0x110000));
  EXPECT_FALSE(Utf8Codec::isScalar(-1));
  EXPECT_TRUE(Utf8Codec::isScalar(0x10FFFF));
}

TEST(Utf8CodecTest, FindsCharactersByPosition) {
  const std::string s = "a" + kEuro + "\xFF" + kGrin;  // bytes 0, 1-3, 4, 5-8
  struct Case {
    size_t character;
    // A position past the last character gives the size of the string, here 9.
    size_t offset;
  } offsets[] = {{0, 0}, {1, 1}, {2, 4}, {3, 5}, {4, 9}, {99, 9}};
  for (const Case& k : offsets) EXPECT_EQ(Utf8Codec::offsetOf(s, k.character), k.offset);
  struct Before {
    size_t bytes;
    // Counts the characters that start before the byte offset: offset 2 lies inside the euro sign,
    // which started at 1, so the answer is 2.
    size_t characters;
  } before[] = {{0, 0}, {1, 1}, {2, 2}, {4, 2}, {5, 3}, {6, 4}, {99, 4}};
  for (const Before& k : before) EXPECT_EQ(Utf8Codec::countBefore(s, k.bytes), k.characters);
}

TEST(Utf8CodecTest, MakesTextWellFormedForConsumersThatStopAtNul) {
  const std::string replacement = "\xEF\xBF\xBD";
  // With the flag set, NUL is replaced too, although it is valid UTF-8.
  EXPECT_EQ(Utf8Codec::makeWellFormed(std::string("a\0b", 3), true), "a" + replacement + "b");
  EXPECT_EQ(Utf8Codec::makeWellFormed("x\xC3(y"), "x" + replacement + "(y");
}

TEST(Utf8CodecTest, ReadsLinesWithoutBreaksOrByteOrderMark) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\r\nthree", {"one", "two", "three"}},
      {"\xEF\xBB\xBFwith mark\n", {"with mark"}},
      {"\n\nafter two breaks", {"", "after two breaks"}},
      {"\xEF\xBC\x81 fullwidth\n", {"\xEF\xBC\x81 fullwidth"}},
  };
  for (const Case& k : cases) {
    size_t at = 0;
    auto next = [&]() -> int {
      // The cast keeps a byte such as 0xFF at 255; as a signed char it could equal the -1 that
      // marks the end.
      return at < k.input.size() ? static_cast<uint8_t>(k.input[at++]) : -1;
    };
    std::vector<std::string> got;
    while (at < k.input.size()) got.push_back(Utf8Codec::readLine(next));
    EXPECT_EQ(got, k.lines) << k.input;
    // At the end of input a read gives an empty line and raises nothing.
    EXPECT_EQ(Utf8Codec::readLine(next), "");
  }
  // A first byte of EF must begin a complete three-byte character, either the mark or another one
  // such as the fullwidth sign above.
  for (std::string bad : {"\xEFnot utf8", "\xEF\xBB", "\xEF"}) {
    size_t at = 0;
    auto next = [&]() -> int { return at < bad.size() ? static_cast<uint8_t>(bad[at++]) : -1; };
    EXPECT_EQ(errorOf([&] { Utf8Codec::readLine(next); }), "This file not utf8 based") << bad;
  }
}

}  // namespace
}  // namespace brindle
