/*
 * Checks Utf8, which counts, cuts, compares and converts text by code point, and List with its
 * iterator. The sample text holds one character of each encoded length, so a method that counted
 * bytes would give different numbers. Invalid text is an error naming the byte offset of the bad
 * sequence. The List test follows one list through adding, iterating, removing and clearing.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Array.h"
#include "core/ErrorOf.h"
#include "core/Function.h"
#include "stdlib/List.h"
#include "stdlib/ListIterator.h"
#include "stdlib/Utf8.h"

namespace brindle::sys {
namespace {

// One, two, three and four bytes: 10 bytes in all, but 4 code points.
const std::string kText = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, 😀

TEST(Utf8, CountsAndCutsByCodePoint) {
  EXPECT_EQ(Utf8::length(kText), 4);
  EXPECT_EQ(Utf8::charCodeAt(kText, 1).intValue(), 0xE9);
  EXPECT_EQ(Utf8::charCodeAt(kText, 3).intValue(), 0x1F600);
  EXPECT_TRUE(Utf8::charCodeAt(kText, 4).isNull());
  EXPECT_EQ(Utf8::sub(kText, 1, 2), "\xC3\xA9\xE2\x82\xAC");
  // A length of -1 takes the rest of the text; a start past the end gives an empty string, not an
  // error.
  EXPECT_EQ(Utf8::sub(kText, 2, -1), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8::sub(kText, 9, 1), "");
  EXPECT_LT(Utf8::compare("\xC3\xA9", "\xF0\x9F\x98\x80"), 0);
  EXPECT_EQ(Utf8::compare(kText, kText), 0);
  // encode reads each byte as an ISO-8859-1 character, so 0xE9 becomes the two bytes C3 A9; decode
  // goes back.
  EXPECT_EQ(Utf8::encode("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Utf8::decode("caf\xC3\xA9"), "caf\xE9");

  Utf8 builder;
  for (int64_t c : {0x61, 0xE9, 0x20AC, 0x1F600}) builder.addChar(c);
  EXPECT_EQ(builder.toString(), kText);
  std::string seen;
  Utf8::iter(kText, makeFunction([&](Args a) -> Value {
               seen += std::to_string(a[0].intValue()) + " ";
               return {};
             }));
  EXPECT_EQ(seen, "97 233 8364 128512 ");
}

TEST(Utf8, BadSequencesAreErrorsAtTheirOffset) {
  const std::pair<std::string, const char*> bad[] = {
      {"ab\xFF", "Invalid UTF-8 sequence at offset 2"},
      {"\xC0\xAF", "Invalid UTF-8 sequence at offset 0"},          // overlong "/"
      {"x\xED\xA0\x80", "Invalid UTF-8 sequence at offset 1"},     // a surrogate
      {"\xF4\x90\x80\x80", "Invalid UTF-8 sequence at offset 0"},  // past U+10FFFF
      {"ok\xE2\x82", "Invalid UTF-8 sequence at offset 2"},        // cut short
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(Utf8::validate(text));
    EXPECT_EQ(errorOf([&] { Utf8::length(text); }), message);
  }
  EXPECT_TRUE(Utf8::validate(kText));
  int calls = 0;
  auto count = makeFunction([&](Args) -> Value { return ++calls, Value(); });
  EXPECT_EQ(errorOf([&] { Utf8::iter("ab\xFF", count); }), "Invalid UTF-8 sequence at offset 2");
  // The "ab" before the bad byte would have given two calls, so the text is checked whole before
  // the function sees any of it.
  EXPECT_EQ(calls, 0);
  Utf8 builder;
  // 55296 is 0xD800, a surrogate: it has a number but cannot stand alone as a character.
  EXPECT_EQ(errorOf([&] { builder.addChar(0xD800); }), "Not a Unicode code point: 55296");
  // The euro sign is U+20AC, and ISO-8859-1 ends at U+00FF.
  EXPECT_EQ(errorOf([&] { Utf8::decode("\xE2\x82\xAC"); }),
            "The character at offset 0 has no ISO-8859-1 form");
}

TEST(List, KeepsOrderAndIteratesASnapshot) {
  List l;
  l.add(2);
  l.add(3);
  // push puts its item in front, while add appends, hence the order 1, 2, 3.
  l.push(1);
  EXPECT_EQ(l.length(), 3);
  EXPECT_EQ(l.toString(), "{1, 2, 3}");
  EXPECT_EQ(l.first().intValue(), 1);
  EXPECT_EQ(l.last().intValue(), 3);
  // Taken before the removal below, so the walk still gives all three items although 2 has left
  // the list.
  auto it = std::static_pointer_cast<ListIterator>(l.iterator());
  // Removes by value, not by index, and tells whether the value was found.
  EXPECT_TRUE(l.remove(2));
  EXPECT_FALSE(l.remove(9));
  std::string walked;
  while (it->hasNext()) walked += it->next().toString();
  EXPECT_EQ(walked, "123");
  // pop takes from the front, leaving 3; on an empty list it gives null.
  EXPECT_EQ(l.pop().intValue(), 1);
  EXPECT_EQ(l.join("-"), "3");
  l.clear();
  EXPECT_TRUE(l.isEmpty());
  EXPECT_TRUE(l.pop().isNull());
}

}  // namespace
}  // namespace brindle::sys
