#include "app/Env.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/Array.h"
#include "core/Error.h"
#include "core/ErrorOf.h"
#include "core/Record.h"
#include "project/ResultSet.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"
#include "project/SqliteResultSet.h"
#include "project/TempDir.h"

namespace brindle {
namespace {

// A connection that records every statement it is asked to run and hands it on to a real
// database when it has one; a statement containing `failOn` fails.
class RecordingConnection : public Connection {
 public:
  explicit RecordingConnection(std::shared_ptr<SqliteConnection> target = nullptr)
      : target(std::move(target)) {}
  const ClassInfo& classInfo() const override { return Connection::staticClassInfo(); }

  std::shared_ptr<ResultSet> request(const std::string& sql, const ArrayPtr& params) override {
    statements.push_back(sql);
    if (!failOn.empty() && sql.find(failOn) != std::string::npos) throw Error("failed: " + sql);
    if (afterCount && sql.starts_with("SELECT count(*)")) {
      auto rs = target->request(sql, params);
      rs->getIntResult(0);
      afterCount();
      return rs;
    }
    return target ? target->request(sql, params) : nullptr;
  }
  void close() override {}
  std::string escape(const std::string& s) override { return s; }
  std::string quote(const std::string& s) override { return s; }
  void addValue(std::string&, const Value&) override {}
  int64_t lastInsertId() override { return 0; }
  std::string dbName() override { return "Recording"; }
  void startTransaction() override {}
  void commit() override {}
  void rollback() override {}

  std::shared_ptr<SqliteConnection> target;
  std::vector<std::string> statements;
  std::string failOn;
  std::function<void()> afterCount;
};

TEST(EnvTest, RoundsToTheAccuracy) {
  EXPECT_DOUBLE_EQ(Env::round(1.23456789), 1.234568);
  EXPECT_DOUBLE_EQ(Env::round(-0.0000004), 0.0);
  Env::ACCURACY = 100;
  EXPECT_DOUBLE_EQ(Env::round(1.23456789), 1.23);
  Env::ACCURACY = 1000000;
}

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
    EXPECT_EQ(got.kind(), k.read.kind()) << k.name << " = " << k.written.toString();
    EXPECT_TRUE(same(got, k.read)) << k.name << " = " << k.written.toString();
    env.setStatic(k.name, before);
  }
  EXPECT_DOUBLE_EQ(env.getStatic("AWAILABLE_TIME_FOR_DRAW").toFloat(), 1.0 / 6.0);
  EXPECT_EQ(env.getStatic("defaultSystemBoldFontName").str(), "_sans");
  EXPECT_EQ(env.getStatic("MIN_FRAME_RATE").toInt(), 10);
}

TEST(EnvTest, AssetsLieBesideTheExecutable) {
  std::string path = Env::getPathToAssetFile("initProject_1_01.sql");
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(path, exe + "/assets/initProject_1_01.sql");
}

TEST(EnvTest, Utf8OperationsCountCharacters) {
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
  EXPECT_EQ(Env::indexOfToUIndexOf(s, 99), 4);
  EXPECT_EQ(Env::uCharCodeAt(s, 2), 0x20AC);
  EXPECT_EQ(Env::uCharCodeAt(s, 4), std::nullopt);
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
  for (int64_t code : {0x41, 0xE9, 0x20AC, 0x1F600}) {
    EXPECT_EQ(Env::uCharCodeAt(Env::fromCharCode(code), 0), code);
  }
  EXPECT_EQ(Env::fromCharCode(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(errorOf([] { Env::fromCharCode(0xD800); }), "Invalid character code: 55296");
  EXPECT_EQ(Env::staticClassInfo().callStatic("uSubstr", std::vector<Value>{s, 1}).str(),
            "b\xE2\x82\xAC"
            "c");
}

TEST(EnvTest, EmptiesArraysInPlace) {
  auto a = Array::make({1, 2, 3});
  ArrayPtr same = a;
  Env::emptyArrayInt(a);
  EXPECT_TRUE(same->empty());
  Env::emptyArrayFloat(nullptr);
}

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
    EXPECT_EQ(Env::readUtf8Line(in), "");
  }
  for (const char* bad : {"\xEFnot utf8", "\xEF\xBB", "\xEF"}) {
    std::istringstream in(bad);
    EXPECT_EQ(errorOf([&] { Env::readUtf8Line(in); }), "This file not utf8 based") << bad;
  }
}

TEST(EnvTest, TheScriptRunnerSplitsStatements) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> statements;
  } cases[] = {
      {"a trigger is one statement",
       "CREATE TRIGGER touch AFTER INSERT ON a\nBEGIN\n  UPDATE b SET n = n + 1;\nEND;",
       {"CREATE TRIGGER touch AFTER INSERT ON a BEGIN UPDATE b SET n = n + 1; END"}},
      {"BEGIN at the end of the head line",
       "CREATE TRIGGER t AFTER DELETE ON a FOR EACH ROW BEGIN\n"
       "  DELETE FROM b WHERE id = OLD.id;\n  UPDATE c SET n = 0;\nEND;\nSELECT 1;",
       {"CREATE TRIGGER t AFTER DELETE ON a FOR EACH ROW BEGIN DELETE FROM b WHERE id = OLD.id; "
        "UPDATE c SET n = 0; END",
        "SELECT 1"}},
      {"statements on one line and across lines",
       "CREATE TABLE a (x);  INSERT INTO a\n   VALUES (1);\n\n",
       {"CREATE TABLE a (x)", "INSERT INTO a VALUES (1)"}},
      {"a semicolon in a quoted text",
       "INSERT INTO a VALUES ('x;y');SELECT \"odd;name\";",
       {"INSERT INTO a VALUES ('x;y')", "SELECT \"odd;name\""}},
      {"comments",
       "-- a heading\nSELECT 1; -- trailing\nSELECT '--kept', 'it''s'; -- cut\n/* it's; a */ "
       "SELECT 2;",
       {"SELECT 1", "SELECT '--kept', 'it''s'", "/* it's; a */ SELECT 2"}},
      {"a text over several lines keeps its lines",
       "INSERT INTO a VALUES ('first  \n  second; -- not a comment\nthird');",
       {"INSERT INTO a VALUES ('first  \n  second; -- not a comment\nthird')"}},
      {"CASE ... END in one line",
       "SELECT CASE WHEN x THEN 1 ELSE 0 END FROM a;\nSELECT 2;",
       {"SELECT CASE WHEN x THEN 1 ELSE 0 END FROM a", "SELECT 2"}},
      {"CASE inside a trigger",
       "CREATE TRIGGER t AFTER INSERT ON a BEGIN\nUPDATE b SET n = CASE WHEN n > 9 THEN 0 ELSE n "
       "END;\nEND;\nSELECT 3;",
       {"CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET n = CASE WHEN n > 9 THEN 0 ELSE n "
        "END; END",
        "SELECT 3"}},
      {"block words in texts do not count",
       "INSERT INTO a VALUES ('we begin here');\nSELECT 4;",
       {"INSERT INTO a VALUES ('we begin here')", "SELECT 4"}},
      {"a transaction is not a block",
       "BEGIN TRANSACTION;\nSELECT 5;\nCOMMIT;",
       {"BEGIN TRANSACTION", "SELECT 5", "COMMIT"}},
      {"CR LF lines", "SELECT 6\r\n  FROM a;\r\nSELECT 7", {"SELECT 6 FROM a", "SELECT 7"}},
  };
  for (const Case& k : cases) {
    auto c = std::make_shared<RecordingConnection>();
    Env::runSQL(c, k.script, false, false);
    EXPECT_EQ(c->statements, k.statements) << k.name;
  }
}

TEST(EnvTest, TheScriptRunnerWrapsATransactionAndRollsBackOnError) {
  auto c = std::make_shared<RecordingConnection>();
  Env::runSQL(c, "SELECT 1;\nSELECT 2;", false);
  EXPECT_EQ(c->statements,
            (std::vector<std::string>{"BEGIN TRANSACTION", "SELECT 1", "SELECT 2", "COMMIT"}));

  c->statements.clear();
  c->failOn = "SELECT 2";
  EXPECT_EQ(errorOf([&] { Env::runSQL(c, "SELECT 1;\nSELECT 2;\nSELECT 3;", false); }),
            "failed: SELECT 2");
  EXPECT_EQ(c->statements,
            (std::vector<std::string>{"BEGIN TRANSACTION", "SELECT 1", "SELECT 2", "ROLLBACK"}));
}

class EnvDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { db = Sqlite::open(dir.file("env.db")); }
  void TearDown() override { db->close(); }
  int64_t count(const std::string& table) {
    return db->request("SELECT count(*) FROM " + table)->getIntResult(0);
  }
  test::TempDir dir;
  std::shared_ptr<SqliteConnection> db;
};

TEST_F(EnvDatabaseTest, AFailingScriptLeavesNothingBehindInATransaction) {
  Env::runSQL(db, "CREATE TABLE t (n UNIQUE);", false);
  const char* script =
      "INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\nINSERT INTO t VALUES (1);";
  std::string error = errorOf([&] { Env::runSQL(db, script, false); });
  EXPECT_EQ(error,
            "Error while executing INSERT INTO t VALUES (1) (UNIQUE constraint failed: t.n)");
  EXPECT_EQ(count("t"), 0);
  EXPECT_NE(errorOf([&] { Env::runSQL(db, script, false, false); }), "(no error)");
  EXPECT_EQ(count("t"), 2);  // without a transaction the earlier statements stay
  EXPECT_TRUE(db->requests->size() <= 2);
}

TEST_F(EnvDatabaseTest, RunsAScriptFile) {
  std::string file = dir.write("script.sql",
                               "\xEF\xBB\xBF-- made by hand\r\nCREATE TABLE t (s);\r\n"
                               "INSERT INTO t VALUES ('caf\xC3\xA9');\r\n");
  Env::runSQL(db, file);
  EXPECT_EQ(db->request("SELECT s FROM t")->getResult(0).str(), "caf\xC3\xA9");
  EXPECT_EQ(errorOf([&] { Env::runSQL(db, dir.file("missing.sql")); }),
            "Can't open SQL script " + dir.file("missing.sql"));
}

TEST_F(EnvDatabaseTest, ReadsResultsPageByPage) {
  Env::runSQL(db,
              "CREATE TABLE t (n);\n"
              "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 260) "
              "INSERT INTO t SELECT n FROM k;",
              false);
  auto c = std::make_shared<RecordingConnection>(db);
  int64_t counted = -1, completed = -1;
  std::vector<int64_t> rows;
  Env::selectResultSet(
      c, 100, "SELECT n FROM t WHERE n > ? ORDER BY n", [&](int64_t n) { counted = n; },
      [&](const Value& row) { rows.push_back(row.record()->get("n").toInt()); },
      [&](int64_t n) { completed = n; }, Array::make({10}));
  EXPECT_EQ(counted, 250);
  EXPECT_EQ(completed, 250);
  ASSERT_EQ(rows.size(), 250u);
  EXPECT_EQ(rows.front(), 11);
  EXPECT_EQ(rows.back(), 260);
  const std::string sql = "SELECT n FROM t WHERE n > ? ORDER BY n";
  EXPECT_EQ(c->statements,
            (std::vector<std::string>{"SELECT count(*) as Cnt FROM (" + sql + ")",
                                      sql + " LIMIT 100 OFFSET 0", sql + " LIMIT 100 OFFSET 100",
                                      sql + " LIMIT 100 OFFSET 200"}));
  EXPECT_TRUE(db->requests->empty());

  // Fewer rows than a page: one page of exactly that many.
  c->statements.clear();
  Env::selectResultSet(c, 100, "SELECT n FROM t WHERE n <= 3", nullptr, nullptr, nullptr);
  EXPECT_EQ(c->statements.back(), "SELECT n FROM t WHERE n <= 3 LIMIT 3 OFFSET 0");
}

TEST_F(EnvDatabaseTest, PagingEndsWhenRowsVanishAfterTheCount) {
  Env::runSQL(db, "CREATE TABLE t (n);\nINSERT INTO t VALUES (1), (2), (3), (4), (5);", false);
  auto c = std::make_shared<RecordingConnection>(db);
  c->afterCount = [&] { db->query("DELETE FROM t WHERE n > 2")->close(); };
  int64_t counted = -1, completed = -1, delivered = 0;
  Env::selectResultSet(
      c, 2, "SELECT n FROM t ORDER BY n", [&](int64_t n) { counted = n; },
      [&](const Value&) { ++delivered; }, [&](int64_t n) { completed = n; });
  EXPECT_EQ(counted, 5);
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(c->statements.size(), 3u);  // the count, one full page, one empty page
  EXPECT_EQ(
      errorOf([&] { Env::selectResultSet(c, 0.2, "SELECT n FROM t", nullptr, nullptr, nullptr); }),
      "Invalid page size: 0.2");
}

}  // namespace
}  // namespace brindle
