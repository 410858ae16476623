/*
 * Checks how PagedSqlReader::read turns one SELECT into a count followed by LIMIT/OFFSET pages,
 * and what its callbacks receive. The SQL goes through a RecordingConnection, which notes each
 * statement and passes it on to a real SQLite database in a temporary directory, so a test can
 * compare both the delivered rows and the exact SQL sent. SqlScriptRunner fills the tables over db
 * directly, which keeps the setup out of the recorded list.
 */
#include "project/PagedSqlReader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/ErrorOf.h"
#include "core/Record.h"
#include "project/RecordingConnection.h"
#include "project/SqlScriptRunner.h"
#include "project/ResultSet.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"
#include "project/SqliteResultSet.h"
#include "project/TempDir.h"

namespace brindle {
namespace {

using test::RecordingConnection;

class PagedSqlReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { db = Sqlite::open(dir.file("sql.db")); }
  void TearDown() override { db->close(); }
  int64_t count(const std::string& table) {
    return db->request("SELECT count(*) FROM " + table)->getIntResult(0);
  }
  // Declared before db, so it is destroyed after the connection to the file inside it.
  test::TempDir dir;
  std::shared_ptr<SqliteConnection> db;
};

TEST_F(PagedSqlReaderTest, ReadsResultsPageByPage) {
  SqlScriptRunner::run(db,
              "CREATE TABLE t (n);\n"
              "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 260) "
              "INSERT INTO t SELECT n FROM k;",
              false);
  auto c = std::make_shared<RecordingConnection>(db);
  int64_t counted = -1, completed = -1;
  std::vector<int64_t> rows;
  // Of the rows 1 to 260 the parameter 10 leaves 11 to 260, which makes 250; it has to reach the
  // count and the pages alike.
  PagedSqlReader::read(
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
  // The reader must close its result sets: an unclosed one would still be listed here.
  EXPECT_TRUE(db->requests->empty());

  // Fewer rows than a page: one page of exactly that many.
  c->statements.clear();
  // All three callbacks may be null. The limit drops from 100 to the counted 3, and no page at
  // offset 3 is requested.
  PagedSqlReader::read(c, 100, "SELECT n FROM t WHERE n <= 3", nullptr, nullptr, nullptr);
  EXPECT_EQ(c->statements.back(), "SELECT n FROM t WHERE n <= 3 LIMIT 3 OFFSET 0");
}

TEST_F(PagedSqlReaderTest, PagingEndsWhenRowsVanishAfterTheCount) {
  SqlScriptRunner::run(db, "CREATE TABLE t (n);\nINSERT INTO t VALUES (1), (2), (3), (4), (5);", false);
  auto c = std::make_shared<RecordingConnection>(db);
  // Runs between the count and the first page and leaves only rows 1 and 2. It uses db, not c, so
  // the DELETE is not recorded.
  c->afterCount = [&] { db->query("DELETE FROM t WHERE n > 2")->close(); };
  int64_t counted = -1, completed = -1, delivered = 0;
  PagedSqlReader::read(
      c, 2, "SELECT n FROM t ORDER BY n", [&](int64_t n) { counted = n; },
      [&](const Value&) { ++delivered; }, [&](int64_t n) { completed = n; });
  EXPECT_EQ(counted, 5);
  EXPECT_EQ(delivered, 2);
  // The completion callback gets the number of rows delivered, not the 5 counted earlier.
  EXPECT_EQ(completed, 2);
  EXPECT_EQ(c->statements.size(), 3u);  // the count, one full page, one empty page
  EXPECT_EQ(
      errorOf([&] { PagedSqlReader::read(c, 0.2, "SELECT n FROM t", nullptr, nullptr, nullptr); }),
      "Invalid page size: 0.2");
}

}  // namespace
}  // namespace brindle
