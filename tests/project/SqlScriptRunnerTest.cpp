/*
 * Checks how SqlScriptRunner cuts a script into statements, wraps them in a transaction and reads
 * scripts from files. Splitting and transaction order are tested on a RecordingConnection without
 * a target, so the statement texts are compared and no SQL is run. The effects of a failing script
 * and of a script file are tested on a real SQLite database.
 */
#include "project/SqlScriptRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/ErrorOf.h"
#include "core/Record.h"
#include "project/RecordingConnection.h"
#include "project/ResultSet.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"
#include "project/TempDir.h"

namespace brindle {
namespace {

using test::RecordingConnection;

class SqlScriptRunnerDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { db = Sqlite::open(dir.file("sql.db")); }
  void TearDown() override { db->close(); }
  // Leaves its result set open, so each call may add an entry to db->requests.
  int64_t count(const std::string& table) {
    return db->request("SELECT count(*) FROM " + table)->getIntResult(0);
  }
  test::TempDir dir;
  std::shared_ptr<SqliteConnection> db;
};

// Outside quotes, line breaks with their indentation shrink to one space and comments starting
// with -- are dropped, while block comments stay. Quoted text is kept to the letter, including its
// semicolons and line breaks. A trigger runs to the END of its own block: in the case with CASE
// inside, the first END closes the CASE and only the second ends the statement. A last statement
// needs no semicolon.
TEST(SqlScriptRunnerTest, SplitsStatements) {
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
    // The first false says that the argument is the script itself and not a file path; the second
    // switches the transaction off, so only the script's own statements are recorded.
    SqlScriptRunner::run(c, k.script, false, false);
    EXPECT_EQ(c->statements, k.statements) << k.name;
  }
}

TEST(SqlScriptRunnerTest, WrapsATransactionAndRollsBackOnError) {
  auto c = std::make_shared<RecordingConnection>();
  SqlScriptRunner::run(c, "SELECT 1;\nSELECT 2;", false);
  EXPECT_EQ(c->statements,
            (std::vector<std::string>{"BEGIN TRANSACTION", "SELECT 1", "SELECT 2", "COMMIT"}));

  c->statements.clear();
  // With the second of three statements failing, the third is not sent, ROLLBACK takes the place
  // of COMMIT, and the caller still gets the original error.
  c->failOn = "SELECT 2";
  EXPECT_EQ(errorOf([&] { SqlScriptRunner::run(c, "SELECT 1;\nSELECT 2;\nSELECT 3;", false); }),
            "failed: SELECT 2");
  EXPECT_EQ(c->statements,
            (std::vector<std::string>{"BEGIN TRANSACTION", "SELECT 1", "SELECT 2", "ROLLBACK"}));
}

TEST_F(SqlScriptRunnerDatabaseTest, AFailingScriptLeavesNothingBehindInATransaction) {
  SqlScriptRunner::run(db, "CREATE TABLE t (n UNIQUE);", false);
  // The third statement repeats the value 1 and breaks the UNIQUE rule after two inserts have
  // succeeded.
  const char* script =
      "INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\nINSERT INTO t VALUES (1);";
  std::string error = errorOf([&] { SqlScriptRunner::run(db, script, false); });
  EXPECT_EQ(error,
            "Error while executing INSERT INTO t VALUES (1) (UNIQUE constraint failed: t.n)");
  EXPECT_EQ(count("t"), 0);
  // The same script can start again only because the rollback emptied the table; otherwise its
  // first insert would already fail and the count below would differ. errorOf answers "(no error)"
  // when nothing is thrown.
  EXPECT_NE(errorOf([&] { SqlScriptRunner::run(db, script, false, false); }), "(no error)");
  EXPECT_EQ(count("t"), 2);  // without a transaction the earlier statements stay
  // The two count calls may leave one result set each; more than that would mean the runner left
  // its own open.
  EXPECT_TRUE(db->requests->size() <= 2);
}

TEST_F(SqlScriptRunnerDatabaseTest, RunsAScriptFile) {
  // The file starts with a UTF-8 byte order mark, which must not reach SQLite as part of the first
  // statement, and its lines end in CR LF.
  std::string file = dir.write("script.sql",
                               "\xEF\xBB\xBF-- made by hand\r\nCREATE TABLE t (s);\r\n"
                               "INSERT INTO t VALUES ('caf\xC3\xA9');\r\n");
  // Without further arguments the text is taken as a file path.
  SqlScriptRunner::run(db, file);
  // The two UTF-8 bytes of the accented letter must come back unchanged.
  EXPECT_EQ(db->request("SELECT s FROM t")->getResult(0).str(), "caf\xC3\xA9");
  EXPECT_EQ(errorOf([&] { SqlScriptRunner::run(db, dir.file("missing.sql")); }),
            "Can't open SQL script " + dir.file("missing.sql"));
}

}  // namespace
}  // namespace brindle
