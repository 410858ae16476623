/*
 * Checks Json::parse and Json::stringify, alone and as a round trip. Parsing turns text into
 * Values whose kind follows from how the number or literal is written, and writing must give text
 * that keeps that kind. Malformed text is reported with the offset where reading stopped. Both
 * directions refuse nesting past Json::kMaxDepth, and writing also takes a byte limit, an indent
 * and a replacer function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Array.h"
#include "core/ErrorOf.h"
#include "core/Function.h"
#include "core/Record.h"
#include "stdlib/Json.h"

namespace brindle::sys {
namespace {

// The examples of RFC 8259, section 13, and its small texts.
TEST(Json, ReadsTheRfc8259Examples) {
  Value image = Json::parse(R"({
      "Image": {
          "Width":  800,
          "Height": 600,
          "Title":  "View from 15th Floor",
          "Thumbnail": {
              "Url":    "http://www.example.com/image/481989943",
              "Height": 125,
              "Width":  100
          },
          "Animated" : false,
          "IDs": [116, 943, 234, 38793]
        }
      })");
  // The reference stays valid because image owns the outer record, and through it this one; image
  // must outlive i.
  const Record& i = *image.record()->get("Image").record();
  EXPECT_TRUE(i.get("Width").isInt());
  EXPECT_EQ(i.get("Width").intValue(), 800);
  EXPECT_EQ(i.get("Title").str(), "View from 15th Floor");
  EXPECT_EQ(i.get("Thumbnail").record()->get("Url").str(), "http://www.example.com/image/481989943");
  EXPECT_EQ(i.get("Animated").kind(), Kind::Bool);
  EXPECT_EQ(i.get("IDs").toString(), "[116,943,234,38793]");

  Value places = Json::parse(R"([
        {"precision": "zip", "Latitude": 37.7668, "Longitude": -122.3959, "Address": "",
         "City": "SAN FRANCISCO", "State": "CA", "Zip": "94107", "Country": "US"},
        {"precision": "zip", "Latitude": 37.371991, "Longitude": -122.026020, "Address": "",
         "City": "SUNNYVALE", "State": "CA", "Zip": "94085", "Country": "US"}])");
  ASSERT_EQ(places.array()->size(), 2u);
  const Value& lat = places.array()->at(1).record()->get("Latitude");
  // A fraction makes the number a Float, where Width above, written without one, is an Int.
  EXPECT_TRUE(lat.isFloat());
  EXPECT_DOUBLE_EQ(lat.floatValue(), 37.371991);

  EXPECT_EQ(Json::parse("\"Hello world!\"").str(), "Hello world!");
  EXPECT_EQ(Json::parse("42").intValue(), 42);
  EXPECT_TRUE(Json::parse("true").boolValue());
  EXPECT_TRUE(Json::parse(" null ").isNull());
}

// Whole numbers within the signed 64-bit range are Int; one step past either end, or with a
// fraction or exponent, they are Float. 9223372036854775807 is kept exactly, while
// 9223372036854775808 becomes a double.
TEST(Json, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Kind kind;
    const char* written;
  } cases[] = {
      {"0", Kind::Int, "0"},
      {"-12", Kind::Int, "-12"},
      {"9223372036854775807", Kind::Int, "9223372036854775807"},
      {"-9223372036854775808", Kind::Int, "-9223372036854775808"},
      {"9223372036854775808", Kind::Float, "9223372036854776000.0"},
      {"1.0", Kind::Float, "1.0"},
      {"1e2", Kind::Float, "100.0"},
      {"0.1", Kind::Float, "0.1"},
      {"-2.5e-3", Kind::Float, "-0.0025"},
      {"-9223372036854775809", Kind::Float, "-9223372036854776000.0"},
      {"18446744073709551616", Kind::Float, "18446744073709553000.0"},
      {"-0", Kind::Int, "0"},
      // zeros with any exponent, and values too small for a double, are zero
      {"0e-30", Kind::Float, "0.0"},
      {"0e38", Kind::Float, "0.0"},
      {"-0.0E-400", Kind::Float, "-0.0"},
      {"1e-400", Kind::Float, "0.0"},
      {"-0.00001e-320", Kind::Float, "-0.0"},
      {"4.9e-324", Kind::Float, "5e-324"},
      {"1.7976931348623157e308", Kind::Float, "1.7976931348623157e308"},
      {"123456789012345678901234567890", Kind::Float, "1.2345678901234568e29"},
  };
  for (const Case& c : cases) {
    Value v = Json::parse(c.text);
    EXPECT_EQ(v.kind(), c.kind) << c.text;
    // A Float is written with the shortest digits that read back as the same double, so 4.9e-324
    // comes out as 5e-324. A whole one gets ".0", or it would read back as an Int. The sign of
    // zero survives in a Float, but -0 is an Int and loses it.
    EXPECT_EQ(Json::stringify(v), c.written) << c.text;
  }
}

TEST(Json, StringsEscapesAndSurrogatePairs) {
  const std::pair<const char*, std::string> cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // U+1F600 from its surrogate pair
      {"\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
      {R"("\u0000x")", std::string("\0x", 2)},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Json::parse(text).str(), expected) << text;
  EXPECT_EQ(Json::stringify(Value(std::string("q\"\\\n\x01", 5))), R"("q\"\\\n\u0001")");
  EXPECT_EQ(Json::stringify(Value("\xF0\x9F\x98\x80")), "\"\xF0\x9F\x98\x80\"");
  // Every control character is escaped, wherever it sits in a long string.
  for (char c = 1; c < 0x20; ++c) {
    // Puts the character at offset 37 of 78, well inside the string, so that a writer handling
    // several bytes at a time would be tested away from the ends.
    std::string s = std::string(37, 'x') + c + std::string(40, 'y');
    std::string written = Json::stringify(Value(s));
    // Compact output adds no line breaks or tabs of its own, so finding the raw character could
    // only mean it went unescaped.
    EXPECT_EQ(written.find(c), std::string::npos) << static_cast<int>(c);
    EXPECT_EQ(Json::parse(written).str(), s);
  }
}

// Offsets count bytes from zero and point to where the reader gave up. In {"a":1,} that is the
// closing brace at 7, and in "01" the 1, since 0 is already a complete value. A number too large
// for a double is reported at its first digit, while one too small is read as zero.
TEST(Json, MalformedTextIsAnErrorWithItsOffset) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Invalid JSON at offset 0: The document is empty."},
      {"{\"a\":1,}", "Invalid JSON at offset 7: Missing a name for object member."},
      {"[1,2", "Invalid JSON at offset 4: Missing a comma or ']' after an array element."},
      {"[1] 2", "Invalid JSON at offset 4: The document root must not be followed by other values."},
      {"\"\\ud800\"", "Invalid JSON at offset 1: The surrogate pair in string is invalid."},
      // a low surrogate alone, in a value and in a key (found where its string ends)
      {"[\"a\\udc00\"]", "Invalid JSON at offset 10: The surrogate pair in string is invalid."},
      {"{\"\\ude00\":1}", "Invalid JSON at offset 9: The surrogate pair in string is invalid."},
      {"\"\xC3\x28\"", "Invalid JSON at offset 1: Invalid encoding in string."},
      {"NaN", "Invalid JSON at offset 0: Invalid value."},
      {"01", "Invalid JSON at offset 1: The document root must not be followed by other values."},
      {"[1, 1.8e308]", "Invalid JSON at offset 4: Number too big to be stored in double."},
      {"[100000e99999999999999999999]", "Invalid JSON at offset 1: Number too big to be stored in double."},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(errorOf([&] { Json::parse(text); }), message) << text;
  }
}

TEST(Json, DeepNestingIsRefusedBothWays) {
  // Exactly kMaxDepth brackets must still be accepted, which pins the limit from below.
  std::string ok(Json::kMaxDepth, '[');
  ok += std::string(Json::kMaxDepth, ']');
  EXPECT_NO_THROW(Json::parse(ok));
  std::string deep(100000, '[');  // no stack would survive this read recursively
  // The first 200 brackets, at offsets 0 to 199, are allowed; the one at offset 200 opens level
  // 201.
  EXPECT_EQ(errorOf([&] { Json::parse(deep); }),
            "Invalid JSON at offset 200: nesting deeper than 200 levels");

  Value v = Array::make();
  // The innermost array is a level itself, so kMaxDepth + 1 wrappings give 202 levels.
  for (int i = 0; i < Json::kMaxDepth + 1; ++i) v = Array::make({v});
  EXPECT_EQ(errorOf([&] { Json::stringify(v); }), "Cannot write JSON: nesting deeper than 200 levels");
}

TEST(Json, ATextThatWouldOutgrowItsLimitIsRefused) {
  // Each level holds the one below twice: the text doubles with every level.
  Value v = Array::make();
  // Written in full this would hold 2^30 innermost arrays, over two billion bytes. The depth is
  // just 31, so it is the byte limit that stops it, and it must do so while writing, not
  // afterwards.
  for (int i = 0; i < 30; ++i) v = Array::make({v, v});
  EXPECT_EQ(errorOf([&] { Json::stringify(v, "", nullptr, 4096); }),
            "Cannot write JSON: the text passes 4096 bytes");
  // The result is 7 bytes long and fits the limit of 8.
  EXPECT_EQ(Json::stringify(Array::make({Array::make(), Array::make()}), "", nullptr, 8), "[[],[]]");
}

TEST(Json, WritesCompactlyOrIndented) {
  auto r = Record::make({{"a", 1}, {"b", Array::make({true, Value(), 2.5})}, {"c", "x"}});
  EXPECT_EQ(Json::stringify(r), R"({"a":1,"b":[true,null,2.5],"c":"x"})");
  // The indent text is repeated once per level, and a colon is then followed by a space; an empty
  // indent gives the compact form.
  EXPECT_EQ(Json::stringify(r, "  "),
            "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null,\n    2.5\n  ],\n  \"c\": \"x\"\n}");
  EXPECT_EQ(Json::stringify(Array::make({1}), "\t"), "[\n\t1\n]");
  // JSON has no way to write NaN, so it becomes null.
  EXPECT_EQ(Json::stringify(std::nan("")), "null");
  EXPECT_EQ(errorOf([] { Json::stringify(1, "ab"); }),
            "A JSON indent is made of one kind of blank: spaces, tabs or line breaks");
  // 0xC3 opens a two-byte character, but 0x28 is no continuation byte.
  EXPECT_EQ(errorOf([] { Json::stringify(Value("\xC3\x28")); }),
            "Cannot write JSON: a string is not valid UTF-8");
  // The replacer sees every key and value, the root under "".
  auto replacer = makeFunction([](Args a) -> Value {
    // Multiplies Ints by ten and returns other values unchanged, containers included, so that
    // their contents are still written. The 1 becomes 10, while the Float 2.5 stays.
    return a[1].isInt() ? Value(a[1].intValue() * 10) : a[1];
  });
  EXPECT_EQ(Json::stringify(r, "", replacer), R"({"a":10,"b":[true,null,2.5],"c":"x"})");
}

}  // namespace
}  // namespace brindle::sys
