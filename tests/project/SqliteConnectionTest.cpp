/*
 * Checks SqliteConnection together with the result sets and blobs it hands out, on a real database
 * file. The connection lists each open result set in requests and each open blob in blobs; closing
 * one removes it, and closing the connection releases whatever is left. Many tests therefore
 * compare the sizes of these lists, and some open a second connection to the same file to see
 * which changes are committed and whether the file is locked. The last tests call the same members
 * by name and use one connection from several threads.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/Error.h"
#include "core/ErrorOf.h"
#include "core/Object.h"
#include "core/Record.h"
#include "project/Sqlite.h"
#include "project/SqliteBlob.h"
#include "project/SqliteConnection.h"
#include "project/SqliteResultSet.h"
#include "project/TempDir.h"

namespace brindle {
namespace {

class SqliteConnectionTest : public ::testing::Test {
 protected:
  // Each test starts with rows 1 to 3 in t and one blob of 16 zero bytes in f, which has rowid 1.
  // The result sets are closed at once, so requests is empty when the test begins.
  void SetUp() override {
    db = Sqlite::open(path);
    run("CREATE TABLE t (n INTEGER, s TEXT)");
    for (int i = 1; i <= 3; ++i) {
      db->query("INSERT INTO t VALUES (?, ?)", Array::make({i, "row" + std::to_string(i)}))
          ->close();
    }
    run("CREATE TABLE f (data BLOB)");
    run("INSERT INTO f VALUES (zeroblob(16))");
  }
  void TearDown() override { db->close(); }

  void run(const std::string& sql) { db->query(sql)->close(); }
  std::shared_ptr<SqliteResultSet> numbers() { return db->query("SELECT n FROM t ORDER BY n"); }
  // The n column of the rows still to come, as one text.
  static std::string rest(ResultSet& rs) {
    std::string out;
    // A null row marks the end. The loop uses up the result set, so a second call would return an
    // empty text.
    for (Value row = rs.next(); !row.isNull(); row = rs.next()) {
      out += row.record()->get("n").toString();
    }
    return out;
  }
  // Counts the rows of t as another connection sees them; -1 when the file is locked.
  int64_t countFromOutside() {
    // A separate connection sees only committed rows, which is how the transaction tests tell an
    // open transaction from a finished one.
    auto other = Sqlite::open(path);
    int64_t n = -1;
    try {
      n = other->request("SELECT count(*) FROM t")->getIntResult(0);
    } catch (const Error&) {
    }
    other->close();
    return n;
  }
  // Tries a real write, since a lock held by db shows only when another connection wants to change
  // the file. The probe table is dropped again, so the next call finds the name free.
  bool writableFromOutside() {
    auto other = Sqlite::open(path);
    std::string e = errorOf([&] { other->request("CREATE TABLE probe (x)"); });
    if (e == "(no error)") other->request("DROP TABLE probe");
    other->close();
    return e == "(no error)";
  }

  test::TempDir dir;
  // Built from dir, which therefore has to be declared above it.
  std::string path = dir.file("test.db");
  std::shared_ptr<SqliteConnection> db;
};

TEST_F(SqliteConnectionTest, EscapesQuotesAndLiterals) {
  EXPECT_EQ(db->escape("it's"), "it''s");
  EXPECT_EQ(db->quote("it's"), "'it''s'");
  EXPECT_EQ(db->quote(""), "''");
  // Integers stay bare, booleans become 1 or 0 and null becomes the SQL word. Everything else here
  // is quoted, even the number 1.5.
  const std::pair<Value, const char*> literals[] = {
      {42, "42"},   {Value(), "null"},       {true, "1"},
      {false, "0"}, {"O'Hara", "'O''Hara'"}, {1.5, "'1.5'"},
  };
  for (const auto& [value, literal] : literals) {
    std::string buffer = "x=";
    db->addValue(buffer, value);
    EXPECT_EQ(buffer, std::string("x=") + literal) << value.toString();
  }
  EXPECT_EQ(db->dbName(), "SQLite");
}

// length counts the rows still to come, not the total: after one next, 3 rows become 2. To know
// that number the result set must read ahead, and the rows read must still be delivered, in order,
// by later next calls.
TEST_F(SqliteConnectionTest, RowsComeFrontToBackWhateverIsAskedFirst) {
  struct Case {
    const char* name;
    std::function<void(SqliteResultSet&)> before;
    int64_t length;
    const char* rows;
  } cases[] = {
      {"length right away", [](SqliteResultSet&) {}, 3, "123"},
      {"after one next", [](SqliteResultSet& rs) { rs.next(); }, 2, "23"},
      {"hasNext twice",
       [](SqliteResultSet& rs) {
         EXPECT_TRUE(rs.hasNext());
         EXPECT_TRUE(rs.hasNext());
       },
       3, "123"},
      {"all taken", [](SqliteResultSet& rs) { EXPECT_EQ(rs.results()->size(), 3u); }, 0, ""},
  };
  // This loop leaves four result sets open, which count towards the 7 listed further down.
  for (const Case& k : cases) {
    auto rs = numbers();
    k.before(*rs);
    EXPECT_EQ(rs->length(), k.length) << k.name;
    EXPECT_EQ(rs->length(), k.length) << k.name;  // asking twice changes nothing
    EXPECT_EQ(rest(*rs), k.rows) << k.name;
    EXPECT_TRUE(rs->next().isNull()) << k.name;
    EXPECT_FALSE(rs->hasNext()) << k.name;
  }

  auto none = db->query("SELECT n FROM t WHERE n > 99");
  EXPECT_FALSE(none->hasNext());
  EXPECT_TRUE(none->next().isNull());
  EXPECT_TRUE(none->results()->empty());
  EXPECT_EQ(none->length(), 0);
  EXPECT_EQ(none->nfields(), 1);

  // The first row is fetched by the request itself.
  auto count = db->query("SELECT count(*) FROM (SELECT n FROM t WHERE n = 2)");
  // The three getters read the same row again and again without moving on, each converting the
  // value to its own type.
  EXPECT_EQ(count->getIntResult(0), 1);
  EXPECT_EQ(count->getResult(0).str(), "1");
  EXPECT_EQ(count->getFloatResult(0), 1.0);
  auto update = db->query("UPDATE t SET s = s || '!' WHERE n >= 2");
  EXPECT_EQ(update->nfields(), 0);
  // A statement without columns reports the rows it changed, here n = 2 and n = 3.
  EXPECT_EQ(update->length(), 2);
  // A result set stays listed until it is closed, exhausted or not.
  EXPECT_EQ(db->requests->size(), 7u);
  update->close();
  // The second close must do nothing: the list shrinks from 7 to 6 only once.
  update->close();
  EXPECT_EQ(db->requests->size(), 6u);
}

// SQLite's own message and the parameter check are wrapped in the same form. A statement that
// fails must not stay in requests, so the size is compared with the one before.
TEST_F(SqliteConnectionTest, StatementErrorsNameTheStatement) {
  size_t listed = db->requests->size();
  const std::pair<const char*, const char*> cases[] = {
      {"SELEC n FROM t", "Error while executing SELEC n FROM t (near \"SELEC\": syntax error)"},
      {"SELECT nope FROM t", "Error while executing SELECT nope FROM t (no such column: nope)"},
      {"INSERT INTO t VALUES (?, ?)",
       "Error while executing INSERT INTO t VALUES (?, ?) (Wrong number of parameters: the "
       "statement takes 2, 0 given)"},
  };
  for (const auto& [sql, message] : cases) {
    EXPECT_EQ(errorOf([&] { db->request(sql); }), message);
  }
  EXPECT_EQ(db->requests->size(), listed);
}

TEST_F(SqliteConnectionTest, CommitAndRollbackEndOneTransactionAndOpenTheNext) {
  db->startTransaction();
  run("INSERT INTO t VALUES (4, 'four')");
  // The insert of row 4 is not committed yet, so the outside connection still counts 3.
  EXPECT_EQ(countFromOutside(), 3);
  db->commit();
  EXPECT_EQ(countFromOutside(), 4);
  // A transaction is open again: a plain COMMIT has one to end.
  EXPECT_EQ(errorOf([&] { run("COMMIT"); }), "(no error)");
  EXPECT_EQ(errorOf([&] { run("COMMIT"); }),
            "Error while executing COMMIT (cannot commit - no transaction is active)");

  db->startTransaction();
  run("INSERT INTO t VALUES (5, 'five')");
  db->rollback();
  EXPECT_EQ(rest(*db->query("SELECT n FROM t ORDER BY n")), "1234");
  // rollback has opened a new transaction as well, so a plain ROLLBACK finds one to end.
  EXPECT_EQ(errorOf([&] { run("ROLLBACK"); }), "(no error)");
}

// A broken UNIQUE rule undoes only the failing statement, so row 4 is still pending in the
// transaction until rollback discards it.
TEST_F(SqliteConnectionTest, AFailedStatementInATransactionLosesTheTransactionOnRollback) {
  run("CREATE UNIQUE INDEX tn ON t (n)");
  db->startTransaction();
  run("INSERT INTO t VALUES (4, 'four')");
  EXPECT_EQ(errorOf([&] { run("INSERT INTO t VALUES (1, 'again')"); }),
            "Error while executing INSERT INTO t VALUES (1, 'again') (UNIQUE constraint failed: "
            "t.n)");
  db->rollback();
  // Ends the transaction that rollback opened; it would throw if there were none.
  run("COMMIT");
  EXPECT_EQ(rest(*db->query("SELECT n FROM t ORDER BY n")), "123");
}

TEST_F(SqliteConnectionTest, BlobsReadAndWriteUntilClosed) {
  auto blob = db->blobOpen("f", "data", 1);
  EXPECT_EQ(blob->size(), 16);
  EXPECT_TRUE(same(blob->c, db->c));
  EXPECT_EQ(db->blobs->size(), 1u);
  // Takes 5 bytes from the start of the buffer and puts them at offset 3 of the blob. Offsets
  // count from 0 here but from 1 in SQL, which is why the query below uses substr(data, 4, 5).
  blob->write(Bytes::ofString("hello"), 0, 5, 3);
  blob->write(nullptr, 0, 5, 0);  // nothing to write: nothing happens
  auto in = std::make_shared<Bytes>(size_t{5});
  blob->read(in, 0, 5, 3);
  EXPECT_EQ(in->toString(), "hello");
  // Unlike a write of nothing, a read without a buffer is an error.
  EXPECT_NE(errorOf([&] { blob->read(nullptr, 0, 5, 3); }), "(no error)");

  blob->close();
  // Closing twice is allowed; the handle b is null afterwards, and each further operation must
  // report the closed blob.
  blob->close();
  EXPECT_TRUE(blob->b.isNull());
  EXPECT_TRUE(db->blobs->empty());
  const std::pair<const char*, std::function<void()>> afterClose[] = {
      {"size", [&] { blob->size(); }},
      {"read", [&] { blob->read(in, 0, 1, 0); }},
      {"write", [&] { blob->write(in, 0, 1, 0); }},
  };
  for (const auto& [name, op] : afterClose) EXPECT_EQ(errorOf(op), "BLOB field not open") << name;
  EXPECT_EQ(rest(*db->query("SELECT hex(substr(data, 4, 5)) AS n FROM f")), "68656C6C6F");
  // There is no row 42, and the failed open must leave no entry in blobs.
  EXPECT_NE(errorOf([&] { db->blobOpen("f", "data", 42); }), "(no error)");
  EXPECT_TRUE(db->blobs->empty());
}

// Closing the connection must also close what the caller still holds. The objects stay valid in
// memory but lose their handles, so the blob reports that it is not open and closing a result set
// later does no harm.
TEST_F(SqliteConnectionTest, ClosingReleasesOpenResultSetsAndBlobs) {
  auto first = numbers();
  auto second = numbers();
  second->next();
  auto blob = db->blobOpen("f", "data", 1);
  // The unfinished reads keep a lock on the file, so another connection cannot write until they
  // are released.
  EXPECT_FALSE(writableFromOutside());
  db->close();
  EXPECT_TRUE(db->requests->empty());
  EXPECT_TRUE(db->blobs->empty());
  EXPECT_TRUE(blob->b.isNull());
  EXPECT_EQ(errorOf([&] { blob->size(); }), "BLOB field not open");
  EXPECT_TRUE(writableFromOutside());
  db->close();  // twice: nothing more happens
  first->close();
  EXPECT_EQ(errorOf([&] { db->request("SELECT 1"); }),
            "Error while executing SELECT 1 (Database connection closed)");
}

TEST_F(SqliteConnectionTest, AFileThatIsNotADatabaseIsRefusedAndLeftAlone) {
  std::string text(4096, 'x');
  std::string file = dir.write("not.db", text);
  // SQLite looks into a file only at the first access, so open itself must already read from it to
  // refuse it here.
  EXPECT_EQ(errorOf([&] { Sqlite::open(file); }),
            "Can't open database " + file + " (file is not a database)");
  EXPECT_EQ(test::TempDir::read(file), text);
}

// Goes through callMember and getMember, so arguments and results pass as Value objects and names
// are looked up at run time.
TEST_F(SqliteConnectionTest, EveryMemberIsReachableByName) {
  // Held as the base type, yet members of SqliteConnection such as blobOpen must still be found
  // through the object's real class.
  Value c = Value(std::static_pointer_cast<Connection>(db));
  Value rs = callMember(
      c, "request", std::vector<Value>{"SELECT n, s FROM t WHERE n = ?", Value(Array::make({2}))});
  EXPECT_EQ(getMember(rs, "nfields").toInt(), 2);
  EXPECT_EQ(getMember(rs, "length").toInt(), 1);
  // Asking for length has read the single row ahead and kept it in cache, from where next delivers
  // it below.
  EXPECT_EQ(getMember(rs, "cache").array()->size(), 1u);
  EXPECT_TRUE(callMember(rs, "hasNext", {}).boolValue());
  EXPECT_EQ(callMember(rs, "getResult", std::vector<Value>{1}).str(), "row2");
  EXPECT_EQ(callMember(rs, "next", {}).toString(), "{ n : 2, s : row2 }");
  EXPECT_TRUE(getMember(rs, "connection").identity() == c.identity());
  EXPECT_FALSE(getMember(rs, "r").isNull());
  EXPECT_EQ(callMember(c, "quote", std::vector<Value>{"a'b"}).str(), "'a''b'");
  // A text argument cannot be changed in place, so the extended text is returned; with Bytes, as
  // in the call below, the value is appended to the caller's buffer.
  EXPECT_EQ(callMember(c, "addValue", std::vector<Value>{"x=", true}).str(), "x=1");
  auto buffer = Bytes::ofString("y=");
  callMember(c, "addValue", std::vector<Value>{Value(buffer), "it's"});
  EXPECT_EQ(buffer->toString(), "y='it''s'");
  EXPECT_EQ(callMember(c, "dbName", {}).str(), "SQLite");
  EXPECT_EQ(getMember(c, "requests").array()->size(), db->requests->size());
  Value blob = callMember(c, "blobOpen", std::vector<Value>{"f", "data", 1});
  EXPECT_EQ(callMember(blob, "size", {}).toInt(), 16);
  EXPECT_TRUE(getMember(blob, "connection").identity() == c.identity());
  callMember(rs, "close", {});
  callMember(blob, "close", {});
  EXPECT_TRUE(getMember(blob, "b").isNull());
  Value opened = Sqlite::staticClassInfo().callStatic("open", std::vector<Value>{path});
  EXPECT_TRUE(opened.as<SqliteConnection>());
  // A connection of its own that the fixture does not know, so it is closed here.
  callMember(opened, "close", {});
}

// The project database's connection serves the module loader of instances on several threads.
TEST_F(SqliteConnectionTest, OneConnectionServesSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int64_t> sums(4, 0);
  for (size_t t = 0; t < sums.size(); ++t) {
    // Each thread adds only to its own element, and the vector keeps its size while they run, so
    // sums needs no lock.
    threads.emplace_back([this, t, &sums] {
      for (int i = 0; i < 100; ++i) {
        auto rs = db->query("SELECT n FROM t WHERE n >= ?", Array::make({1}));
        for (Value row = rs->next(); !row.isNull(); row = rs->next()) {
          sums[t] += row.record()->get("n").toInt();
        }
        if (i % 2) rs->close();  // the others stay listed until the connection closes
      }
    });
  }
  // The sums may be read only after all threads have ended.
  for (auto& thread : threads) thread.join();
  // Each query returns 1 + 2 + 3 = 6, and 100 rounds make 600; a row lost or mixed up between
  // threads would change a sum.
  for (int64_t sum : sums) EXPECT_EQ(sum, 600);
  // Each of the 4 threads leaves its 50 even rounds open, which makes 200, so the shared list must
  // not lose an entry when threads change it together.
  EXPECT_EQ(db->requests->size(), 200u);
}

}  // namespace
}  // namespace brindle
