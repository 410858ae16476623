/*
 * Checks EReg, a regular expression object that remembers its last match. A call to match or
 * matchSub sets that state, and matched, matchedLeft, matchedRight and matchedPos read it, so they
 * must follow a successful match. split, replace and map work on a whole text, once or throughout
 * depending on the g option. Positions and lengths count from the start of the full subject, and
 * failures are compared by their error text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Array.h"
#include "core/ErrorOf.h"
#include "core/Function.h"
#include "core/Record.h"
#include "stdlib/EReg.h"

namespace brindle::sys {
namespace {

TEST(EReg, OptionsChangeWhatMatches) {
  struct Case {
    const char* pattern;
    const char* options;
    const char* subject;
    bool matches;
    const char* whole;
  } cases[] = {
      {"abc", "", "xABCx", false, ""},
      {"abc", "i", "xABCx", true, "ABC"},
      {"^b$", "", "a\nb\nc", false, ""},
      {"^b$", "m", "a\nb\nc", true, "b"},
      {"a.c", "", "a\nc", false, ""},
      {"a.c", "s", "a\nc", true, "a\nc"},
      {"^.$", "", "\xC3\xA9", false, ""},            // two bytes without u
      {"^.$", "u", "\xC3\xA9", true, "\xC3\xA9"},    // one character with it
      {"^\\w+$", "u", "\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
      {"\\d+", "g", "ab 12 34", true, "12"},
  };
  for (const Case& c : cases) {
    EReg r(c.pattern, c.options);
    EXPECT_EQ(r.match(c.subject), c.matches) << c.pattern << " /" << c.options;
    // Group 0 is read only after a success, since asking for it without a match is an error.
    if (c.matches) {
      EXPECT_EQ(r.matched(0).str(), c.whole) << c.pattern;
    }
  }
}

TEST(EReg, CapturesAndTheTextAroundTheMatch) {
  EReg r("(\\w+)@(\\w+)(\\.org)?", "");
  ASSERT_TRUE(r.match("mail bob@example now"));
  EXPECT_EQ(r.matched(1).str(), "bob");
  EXPECT_EQ(r.matched(2).str(), "example");
  EXPECT_TRUE(r.matched(3).isNull());  // took no part
  EXPECT_EQ(r.matchedLeft(), "mail ");
  EXPECT_EQ(r.matchedRight(), " now");
  // The whole match "bob@example" starts after the five bytes of "mail " and is 3 + 1 + 7 = 11
  // long.
  EXPECT_EQ(r.matchedPos().toString(), "{ pos : 5, len : 11 }");
  EXPECT_EQ(errorOf([&] { r.matched(4); }), "Invalid group 4");
  // A failed match discards the earlier one, so even group 0 is then refused.
  EXPECT_FALSE(r.match("nothing here"));
  EXPECT_EQ(errorOf([&] { r.matched(0); }), "No regular expression match");
}

TEST(EReg, MatchSubStartsAtAPositionAndStopsAtALength) {
  EReg r("\\d+", "");
  // Position 2 is the space after "12", so the first digits found are "345" at position 3.
  ASSERT_TRUE(r.matchSub("12 345 6789", 2));
  EXPECT_EQ(r.matched(0).str(), "345");
  EXPECT_EQ(r.matchedLeft(), "12 ");  // the left part counts from the start of the text
  // The length closes the window after "34"; the greedy \d+ cannot run on to the 5. With length 0
  // no digit is in reach.
  ASSERT_TRUE(r.matchSub("12 345 6789", 3, 2));
  EXPECT_EQ(r.matched(0).str(), "34");
  EXPECT_FALSE(r.matchSub("12 345 6789", 3, 0));
  EReg behind("(?<=a)b", "");
  EXPECT_TRUE(behind.matchSub("ab", 1));  // what lies before the position is still seen
  EXPECT_EQ(errorOf([&] { r.matchSub("12", 3); }), "matchSub: position out of range");
}

TEST(EReg, SplitAndReplaceOnceOrEverywhere) {
  struct Case {
    const char* pattern;
    const char* options;
    const char* subject;
    const char* by;
    const char* replaced;
    const char* split;
  } cases[] = {
      {",\\s*", "", "a, b,c", "|", "a|b,c", "[a,b,c]"},
      {",\\s*", "g", "a, b,c", "|", "a|b|c", "[a,b,c]"},
      {"(\\w+)=(\\w+)", "g", "a=1 b=2", "$2=$1", "1=a 2=b", "[, ,]"},
      {"o", "g", "foo", "$$", "f$$", "[f,,]"},
      {"x*", "g", "abc", "-", "-a-b-c-", "[,a,b,c,]"},
      {"", "gu", "\xC3\xA9t", ".", ".\xC3\xA9.t.", "[,\xC3\xA9,t,]"},
      {"z", "g", "abc", "-", "abc", "[abc]"},
      {"(a)|b", "g", "ab", "[$1]", "[a][]", "[,,]"},
  };
  // An empty match also counts, between characters and at both ends, so x* on "abc" gives
  // "-a-b-c-". After one the search must step on by a whole character under u, or it would cut the
  // two bytes of é apart. In a replacement $$ is a plain dollar sign, and a group that took no
  // part inserts nothing.
  for (const Case& c : cases) {
    EReg r(c.pattern, c.options);
    EXPECT_EQ(r.replace(c.subject, c.by), c.replaced) << c.pattern << " /" << c.options;
    EXPECT_EQ(r.split(c.subject).toString(), c.split) << c.pattern << " /" << c.options;
  }
  EReg first(",", "");
  EXPECT_EQ(first.split("a,b,c").toString(), "[a,b,c]") << "split without g stops after one";
}

TEST(EReg, MapReplacesByWhatTheFunctionReturns) {
  // Held by a shared_ptr because map hands the expression itself to the function, which reads the
  // current match from it: "1" becomes "2" and "22" becomes "44".
  auto r = std::make_shared<EReg>("\\d+", "g");
  auto twice = makeFunction([](Args a) -> Value {
    auto self = a[0].as<EReg>();
    return std::to_string(self->matched(0).toInt() * 2);
  });
  EXPECT_EQ(r->map("a1 b22 c", twice), "a2 b44 c");
}

TEST(EReg, BadPatternsOptionsAndTextsAreErrors) {
  EXPECT_EQ(errorOf([] { EReg("a(b", ""); }),
            "Invalid regular expression /a(b/ at offset 3: missing closing parenthesis");
  EXPECT_EQ(errorOf([] { EReg("a", "q"); }), "Unknown regular expression option 'q'");
  EReg u(".", "u");
  // Compares just the first 26 characters, up to the colon; the reason after it is left open.
  EXPECT_EQ(errorOf([&] { u.match("ok\xFF"); }).substr(0, 26), "Invalid UTF-8 at offset 2:");
  // Catastrophic backtracking stops at the match limit instead of holding the thread.
  EReg slow("(a+)+$", "");
  std::string subject(40, 'a');
  subject += 'b';
  EXPECT_EQ(errorOf([&] { slow.match(subject); }).substr(0, 28), "Regular expression gave up: ");
}

}  // namespace
}  // namespace brindle::sys
