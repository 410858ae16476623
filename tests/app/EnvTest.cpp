/*
 * Pins down Env's static helpers, mostly with tables of inputs and expected results. Settings such
 * as ACCURACY belong to the whole process, so a test that changes one puts it back. The database
 * helpers run against a recording connection, which keeps the statements it is given and can be
 * told to fail on a chosen text.
 */
#include "app/Env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/Array.h"
#include "core/Error.h"
#include "core/ErrorOf.h"
#include "core/Record.h"
#include "project/RecordingConnection.h"

namespace brindle {
namespace {

// ACCURACY is the number of steps per unit: 1.23456789 times 1000000 rounds to 1234568, giving
// 1.234568, while 100 steps give 123 and so 1.23.
TEST(EnvTest, RoundsToTheAccuracy) {
  EXPECT_DOUBLE_EQ(Env::round(1.23456789), 1.234568);
  EXPECT_DOUBLE_EQ(Env::round(-0.0000004), 0.0);
  Env::ACCURACY = 100;
  EXPECT_DOUBLE_EQ(Env::round(1.23456789), 1.23);
  Env::ACCURACY = 1000000;
}

// A written value is converted to the setting's own type: 30.7 is cut to 30, "24" is parsed, and
// null becomes 0 or false, except for the font name, which stays null.
TEST(EnvTest, SettingsAreReadAndWrittenByName) {
  const ClassInfo& env = Env::staticClassInfo();
  struct Case {
    const char* name;
    Value written;
    Value read;
  } cases[] = {
      {"MAX_FRAME_RATE", 30.7, 30},
      {"MAX_FRAME_RATE", "24", 24},
      {"MAX_FRAME_RATE", Value(), 0},
      {"ACCURACY", true, 1},
      {"SCALE", 2, 2.0},
      {"SCALE", Value(), 0.0},
      {"AWAILABLE_TIME_FOR_DRAW", "0.5", 0.5},
      {"UNIT_TESTING", 1, true},
      {"UNIT_TESTING", Value(), false},
      {"defaultSystemFontName", "Mono", "Mono"},
      {"defaultSystemFontName", Value(), Value()},
  };
  for (const Case& k : cases) {
    Value before = env.getStatic(k.name);
    env.setStatic(k.name, k.written);
    Value got = env.getStatic(k.name);
    // The kind is compared as well as the value, so SCALE has to give back a float even when an
    // integer was written.
    EXPECT_EQ(got.kind(), k.read.kind()) << k.name << " = " << k.written.toString();
    EXPECT_TRUE(same(got, k.read)) << k.name << " = " << k.written.toString();
    // Restored after each row, so the checks below the loop see the original values.
    env.setStatic(k.name, before);
  }
  EXPECT_DOUBLE_EQ(env.getStatic("AWAILABLE_TIME_FOR_DRAW").toFloat(), 1.0 / 6.0);
  EXPECT_EQ(env.getStatic("defaultSystemBoldFontName").str(), "_sans");
  EXPECT_EQ(env.getStatic("MIN_FRAME_RATE").toInt(), 10);
}

// The expected folder comes from the running binary, not from the working directory.
TEST(EnvTest, AssetsLieBesideTheExecutable) {
  std::string path = Env::getPathToAssetFile("initProject_1_01.sql");
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(path, exe + "/assets/initProject_1_01.sql");
}

TEST(EnvTest, Utf8OperationsCountCharacters) {
  // The euro sign takes three bytes, so this is six bytes but four characters, and c sits at byte
  // 5 but at character 3. The literal is split because the hex escape would otherwise take the c
  // as another digit.
  const std::string s =
      "ab\xE2\x82\xAC"
      "c";  // a, b, euro sign, c
  EXPECT_EQ(Env::uLength(s), 4);
  EXPECT_EQ(Env::uLength(""), 0);
  EXPECT_EQ(Env::uLength("\xFF"
                         "a"),
            2);  // a stray byte is one character
  EXPECT_EQ(Env::uIndexOf(s, "c"), 3);
  EXPECT_EQ(Env::uIndexOf(s, "b", 2), -1);
  EXPECT_EQ(Env::uIndexOf(s, "x"), -1);
  EXPECT_EQ(Env::uIndexOf(s, "\xE2\x82\xAC", 0), 2);
  EXPECT_EQ(Env::indexOfToUIndexOf(s, 5), 3);
  // A byte offset past the end gives the character count.
  EXPECT_EQ(Env::indexOfToUIndexOf(s, 99), 4);
  EXPECT_EQ(Env::uCharCodeAt(s, 2), 0x20AC);
  EXPECT_EQ(Env::uCharCodeAt(s, 4), std::nullopt);
  // A missing length runs to the end, a negative one gives nothing, and a negative position counts
  // from the end: -2 of four characters is character 2, the euro sign.
  struct Substr {
    int64_t pos;
    std::optional<int64_t> len;
    const char* expected;
  } substrings[] = {
      {1, std::nullopt,
       "b\xE2\x82\xAC"
       "c"},
      {2, 1, "\xE2\x82\xAC"},
      {0, 0, ""},
      {1, -2, ""},
      {3, 10, "c"},
      {9, 1, ""},
      {-2, 1, "\xE2\x82\xAC"},
  };
  for (const Substr& k : substrings) {
    EXPECT_EQ(Env::uSubstr(s, k.pos, k.len), k.expected) << k.pos;
  }
  // These codes take one, two, three and four bytes in UTF-8.
  for (int64_t code : {0x41, 0xE9, 0x20AC, 0x1F600}) {
    EXPECT_EQ(Env::uCharCodeAt(Env::fromCharCode(code), 0), code);
  }
  EXPECT_EQ(Env::fromCharCode(0x20AC), "\xE2\x82\xAC");
  // 0xD800 is a surrogate, which stands for no character by itself.
  EXPECT_EQ(errorOf([] { Env::fromCharCode(0xD800); }), "Invalid character code: 55296");
  EXPECT_EQ(Env::staticClassInfo().callStatic("uSubstr", std::vector<Value>{s, 1}).str(),
            "b\xE2\x82\xAC"
            "c");
}

TEST(EnvTest, EmptiesArraysInPlace) {
  auto a = Array::make({1, 2, 3});
  // A second pointer to the same array shows that it is emptied, not replaced by a new one.
  ArrayPtr same = a;
  Env::emptyArrayInt(a);
  EXPECT_TRUE(same->empty());
  Env::emptyArrayFloat(nullptr);
}

// A leading EF BB BF is dropped, but EF BC 81 is an ordinary character and stays, so the first
// byte alone does not decide. Blank lines are passed over.
TEST(EnvTest, ReadsUtf8LinesWithoutBreaksOrByteOrderMark) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\r\nthree", {"one", "two", "three"}},
      {"\xEF\xBB\xBFwith mark\n", {"with mark"}},
      {"one\n\nafter a blank", {"one", "after a blank"}},
      {"\xEF\xBC\x81 fullwidth\n", {"\xEF\xBC\x81 fullwidth"}},
      {"", {}},
  };
  for (const Case& k : cases) {
    std::istringstream in(k.input);
    std::vector<std::string> got;
    while (in.peek() != EOF) got.push_back(Env::readUtf8Line(in));
    EXPECT_EQ(got, k.lines) << k.input;
    // At the end of the input the result is an empty string and not an error, so a caller has to
    // test for the end itself, as the loop does.
    EXPECT_EQ(Env::readUtf8Line(in), "");
  }
  // A first byte EF whose sequence is wrong or cut short is refused.
  for (const char* bad : {"\xEFnot utf8", "\xEF\xBB", "\xEF"}) {
    std::istringstream in(bad);
    EXPECT_EQ(errorOf([&] { Env::readUtf8Line(in); }), "This file not utf8 based") << bad;
  }
}

TEST(EnvTest, RunsScriptsAndReadsPagesThroughTheProjectStore) {
  auto c = std::make_shared<test::RecordingConnection>();
  Env::runSQL(c, "SELECT 1;", false);
  // The script loses its closing semicolon and runs inside one transaction.
  EXPECT_EQ(c->statements, (std::vector<std::string>{"BEGIN TRANSACTION", "SELECT 1", "COMMIT"}));
  // Failing on the count query makes its text visible in the error: the caller's statement is
  // wrapped as a subquery.
  c->failOn = "count(*)";
  EXPECT_EQ(errorOf([&] { Env::selectResultSet(c, 10, "SELECT 2", nullptr, nullptr, nullptr); }),
            "failed: SELECT count(*) as Cnt FROM (SELECT 2)");
}

}  // namespace
}  // namespace brindle
