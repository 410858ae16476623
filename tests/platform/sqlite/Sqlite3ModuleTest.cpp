/*
 * Exercises the SQLite primitives the way a caller of the native module does, by name and argument
 * count, on real database files in a temporary directory. A connection from open goes into run,
 * and the result of run goes into next or into one of the accessors called through prim. Failures
 * are compared as text through errorOf, which gives "(no error)" when nothing is thrown. The tests
 * cover binding, results, statement reuse, blobs, and which locks stay on the file.
 */
#include <gtest/gtest.h>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/Error.h"
#include "core/ErrorOf.h"
#include "core/Record.h"
#include "platform/NativeModules.h"
#include "platform/sqlite/Sqlite3Module.h"
#include "project/TempDir.h"

namespace brindle {
namespace {

using sqlite3::kVariableArgs;

// The count is part of the lookup, not derived from args, so it must be the one the primitive is
// registered with: asking for sqlite_request with 2 makes load throw. Primitives registered with
// kVariableArgs take that constant, however many arguments follow.
template <class... A>
Value prim(const char* name, int argCount, A&&... args) {
  return (*NativeModules::load("sqlite3", name, argCount))(std::forward<A>(args)...);
}

// GoogleTest builds a new fixture for each test, so dir is not shared between them. It also
// outlives the locals of the test body, so connections held there are let go before the directory
// object is destroyed.
class Sqlite3ModuleTest : public ::testing::Test {
 protected:
  // Calling this twice with the default name gives two separate connections to one file, which the
  // locking tests rely on.
  Value open(const std::string& name = "db.sqlite") {
    return prim("sqlite_connect", 1, dir.file(name));
  }
  // A null params stands for no parameters; a statement with placeholders then fails with "0
  // given".
  Value run(const Value& c, const std::string& sql, ArrayPtr params = nullptr) {
    return prim("sqlite_request", 3, c, sql, params);
  }
  // Gives the next row as a record, or null once there are no more rows.
  Value next(const Value& r) { return prim("sqlite_result_next", 1, r); }

  test::TempDir dir;
};

TEST_F(Sqlite3ModuleTest, OffersTheSixteenPrimitives) {
  const std::pair<const char*, int> primitives[] = {
      {"sqlite_connect", 1},
      {"sqlite_close", 1},
      {"sqlite_request", 3},
      {"sqlite_last_insert_id", 1},
      {"sqlite_result_next", 1},
      {"sqlite_result_get_length", 1},
      {"sqlite_result_get_nfields", 1},
      {"sqlite_result_get", 2},
      {"sqlite_result_get_int", 2},
      {"sqlite_result_get_float", 2},
      {"sqlite_release_result", 1},
      {"sqlite_blob_open", 4},
      {"sqlite_blob_size", 1},
      {"sqlite_blob_close", 2},
      {"sqlite_blob_read", kVariableArgs},
      {"sqlite_blob_write", kVariableArgs},
  };
  for (auto [name, count] : primitives) {
    EXPECT_NO_THROW(NativeModules::load("sqlite3", name, count)) << name;
  }
  EXPECT_THROW(NativeModules::load("sqlite3", "sqlite_request", 2), Error);
}

// The refusal must not touch the file, so its text is read back afterwards. The second path lies
// in a directory that does not exist; only the fact of an error is checked there, not its wording.
TEST_F(Sqlite3ModuleTest, AFileThatIsNotADatabaseIsRefusedAndLeftAlone) {
  std::string text = "just some text, certainly not a database header\n";
  std::string path = dir.write("notes.txt", text);
  std::string message = errorOf([&] { prim("sqlite_connect", 1, path); });
  EXPECT_EQ(message, "Can't open database " + path + " (file is not a database)");
  EXPECT_EQ(test::TempDir::read(path), text);
  EXPECT_NE(errorOf([&] { prim("sqlite_connect", 1, dir.file("missing/x.db")); }), "(no error)");
}

TEST_F(Sqlite3ModuleTest, BoundValuesKeepTheirKindAndAreNeverSql) {
  Value c = open();
  // The column has no declared type, so SQLite applies no conversion on storing. With a TEXT
  // column, 2.5 would come back as a string and the kind check would fail.
  run(c, "CREATE TABLE t (v)");
  // The length is given because a plain C string would end at the zero byte and lose the 'b'.
  auto blob = Bytes::ofString(std::string("a\0b", 3));
  struct Case {
    Value in;
    Value out;
  } cases[] = {
      {int64_t{1} << 40, int64_t{1} << 40},
      {2.5, 2.5},
      {"it's", "it's"},
      {"x'); DROP TABLE t; --", "x'); DROP TABLE t; --"},
      {true, 1},
      {Value(), Value()},
  };
  for (const Case& k : cases) {
    // Leaves the table with just the row inserted next, so the SELECT needs no condition.
    run(c, "DELETE FROM t");
    run(c, "INSERT INTO t VALUES (?)", Array::make({k.in}));
    Value row = next(run(c, "SELECT v FROM t"));
    const Value& got = row.record()->get("v");
    EXPECT_EQ(got.kind(), k.out.kind()) << k.in.toString();
    EXPECT_TRUE(same(got, k.out)) << k.in.toString();
  }
  run(c, "DELETE FROM t");
  run(c, "INSERT INTO t VALUES (?)", Array::make({Value(blob)}));
  blob->set(0, 'z');  // the bound copy is not affected
  Value stored = next(run(c, "SELECT v FROM t")).record()->get("v");
  ASSERT_TRUE(stored.bytes());
  EXPECT_EQ(stored.bytes()->toString(), std::string("a\0b", 3));
}

TEST_F(Sqlite3ModuleTest, BadRequestsFailClearlyAndRunNothing) {
  Value c = open();
  run(c, "CREATE TABLE t (v)");
  struct Case {
    const char* sql;
    ArrayPtr params;
    const char* message;
  } cases[] = {
      {"INSERT INTO t VALUES (?)", nullptr,
       "Wrong number of parameters: the statement takes 1, 0 given"},
      {"INSERT INTO t VALUES (?)", Array::make({1, 2}),
       "Wrong number of parameters: the statement takes 1, 2 given"},
      {"INSERT INTO t VALUES (?)", Array::make({Value(Record::make())}),
       "Cannot bind a value of kind record to parameter 1"},
      {"INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", nullptr,
       "Cannot execute several SQL statements in one request"},
      {"INSERT INTO nowhere VALUES (1)", nullptr, "no such table: nowhere"},
      {"INSERT INTO t VALUES (1", nullptr, "incomplete input"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(errorOf([&] { run(c, k.sql, k.params); }), k.message) << k.sql;
  }
  // Covers all the cases at once. The request with two statements must not run even its first one,
  // or the count would be 1.
  EXPECT_EQ(prim("sqlite_result_get_int", 2, run(c, "SELECT count(*) FROM t"), 0).toInt(), 0);
}

// The length of a result means rows changed for a writing statement and rows found for a query:
// the UPDATE reports 3 with no columns, CREATE TABLE reports 0.
TEST_F(Sqlite3ModuleTest, ResultsReportRowsChangesAndColumns) {
  Value c = open();
  EXPECT_EQ(prim("sqlite_result_get_length", 1, run(c, "CREATE TABLE t (a, b)")).toInt(), 0);
  for (int i = 1; i <= 3; ++i) run(c, "INSERT INTO t VALUES (?, ?)", Array::make({i, "x"}));
  EXPECT_EQ(prim("sqlite_last_insert_id", 1, c).toInt(), 3);
  Value update = run(c, "UPDATE t SET b = 'y'");
  EXPECT_EQ(prim("sqlite_result_get_length", 1, update).toInt(), 3);
  EXPECT_EQ(prim("sqlite_result_get_nfields", 1, update).toInt(), 0);
  // A statement that changes nothing does not report the previous one's count.
  EXPECT_EQ(prim("sqlite_result_get_length", 1, run(c, "CREATE TABLE u (x)")).toInt(), 0);

  // Two columns of the same name: the record keeps one, the index reaches both.
  Value r = run(c, "SELECT a, b AS a, 2.5 AS f, NULL AS n FROM t ORDER BY a");
  EXPECT_EQ(prim("sqlite_result_get_nfields", 1, r).toInt(), 4);
  Value row = next(r);
  // The later column wins in the record, so a is 'y' and the number 1 can be reached only by index
  // 0.
  EXPECT_EQ(row.toString(), "{ a : y, f : 2.5, n : null }");
  EXPECT_EQ(prim("sqlite_result_get", 2, r, 0).toInt(), 1);
  EXPECT_EQ(prim("sqlite_result_get", 2, r, 1).str(), "y");
  // The typed accessors convert: 2.5 as an integer is 2, and NULL as a float is 0.0. Columns count
  // from zero, so with four of them index 4 is the first one refused.
  EXPECT_EQ(prim("sqlite_result_get_int", 2, r, 2).toInt(), 2);
  EXPECT_EQ(prim("sqlite_result_get_float", 2, r, 3).toFloat(), 0.0);
  EXPECT_EQ(errorOf([&] { prim("sqlite_result_get", 2, r, 4); }), "Column index out of range: 4");
  // One of the three rows was read above, so two remain. After that the end is reported on each
  // further call, not just once.
  EXPECT_FALSE(next(r).isNull());
  EXPECT_FALSE(next(r).isNull());
  EXPECT_TRUE(next(r).isNull());
  EXPECT_TRUE(next(r).isNull());
  // The last row read stays readable once the rows are exhausted.
  EXPECT_EQ(prim("sqlite_result_get_int", 2, r, 0).toInt(), 3);

  // A row that is kept stays as it was while the next ones are read; one let go may be reused.
  Value numbers = run(c, "SELECT a FROM t ORDER BY a");
  Value kept = next(numbers);
  // This row and the next are temporaries dropped at the end of their statements, so their record
  // may be reused; the one in kept is still referenced and must not be.
  EXPECT_EQ(next(numbers).toString(), "{ a : 2 }");
  EXPECT_EQ(next(numbers).toString(), "{ a : 3 }");
  EXPECT_EQ(kept.toString(), "{ a : 1 }");
}

TEST_F(Sqlite3ModuleTest, TheStatementCacheIsInvisible) {
  Value c = open();
  run(c, "CREATE TABLE t (a)");
  for (int i = 1; i <= 3; ++i) run(c, "INSERT INTO t VALUES (?)", Array::make({i}));
  // The same text twice at once: each result walks its own rows.
  const std::string sql = "SELECT a FROM t WHERE a >= ? ORDER BY a";
  // Both results are open at the same time with different parameters: first walks 1, 2, 3 and
  // second walks 2, 3. The reads alternate, so a statement shared between them would show up as a
  // skipped row or a wrong one.
  Value first = run(c, sql, Array::make({1}));
  Value second = run(c, sql, Array::make({2}));
  EXPECT_EQ(next(first).record()->get("a").toInt(), 1);
  EXPECT_EQ(next(second).record()->get("a").toInt(), 2);
  EXPECT_EQ(next(first).record()->get("a").toInt(), 2);
  EXPECT_EQ(next(second).record()->get("a").toInt(), 3);
  prim("sqlite_release_result", 1, first);
  prim("sqlite_release_result", 1, first);  // twice is harmless
  EXPECT_EQ(errorOf([&] { next(first); }), "Result released");
  // A cached statement follows a change of the schema, also in its columns.
  const std::string all = "SELECT * FROM t WHERE a >= ? ORDER BY a";
  // Runs and releases the text once while t has a single column, so that the same text after ALTER
  // TABLE meets a statement prepared for the old schema.
  prim("sqlite_release_result", 1, run(c, all, Array::make({3})));
  run(c, "ALTER TABLE t ADD COLUMN b DEFAULT 'new'");
  Value r = run(c, all, Array::make({3}));
  EXPECT_EQ(prim("sqlite_result_get_nfields", 1, r).toInt(), 2);
  EXPECT_EQ(next(r).toString(), "{ a : 3, b : new }");
}

TEST_F(Sqlite3ModuleTest, BlobsReadAndWriteInPlace) {
  Value c = open();
  run(c, "CREATE TABLE f (data)");
  // Writing through a blob handle cannot change the size of the stored value, so zeroblob reserves
  // the 8 bytes first.
  run(c, "INSERT INTO f VALUES (zeroblob(8))");
  Value b = prim("sqlite_blob_open", 4, c, "f", "data", 1);
  EXPECT_EQ(prim("sqlite_blob_size", 1, b).toInt(), 8);
  auto out = Bytes::ofString("..ABCD..");
  // The numbers are buffer position, length and blob offset. Here bytes 2 to 5 of out, "ABCD", go
  // to offsets 1 to 4 of the blob.
  prim("sqlite_blob_write", kVariableArgs, c, b, out, 2, 4, 1);
  auto in = std::make_shared<Bytes>(size_t{6});
  // The packed form of the arguments works as well.
  prim("sqlite_blob_read", kVariableArgs, Array::make({c, b, Value(in), 1, 5, 0}));
  EXPECT_EQ(in->toString(), std::string("\0\0ABCD", 6));
  // Each end is checked by itself: here 6 + 4 = 10 runs past the blob's 8 bytes, and in the next
  // call 4 + 3 = 7 runs past the buffer's 6.
  EXPECT_EQ(errorOf([&] { prim("sqlite_blob_read", kVariableArgs, c, b, in, 0, 4, 6); }),
            "Blob access out of range: 4 bytes at 6 of 8, buffer position 0 of 6");
  EXPECT_EQ(errorOf([&] { prim("sqlite_blob_read", kVariableArgs, c, b, in, 4, 3, 0); }),
            "Blob access out of range: 3 bytes at 0 of 8, buffer position 4 of 6");
  Value other = open("other.sqlite");
  // The refused close leaves the blob open, so closing it through its own connection below still
  // works.
  EXPECT_EQ(errorOf([&] { prim("sqlite_blob_close", 2, other, b); }),
            "Blob does not belong to this connection");
  prim("sqlite_blob_close", 2, c, b);
  EXPECT_EQ(errorOf([&] { prim("sqlite_blob_size", 1, b); }), "Blob closed");
  EXPECT_NE(errorOf([&] { prim("sqlite_blob_open", 4, c, "f", "data", 99); }), "(no error)");
}

TEST_F(Sqlite3ModuleTest, AResultHoldsNoLockWhetherOrNotItIsRead) {
  Value c = open();
  run(c, "CREATE TABLE t (a INTEGER PRIMARY KEY, data)");
  run(c, "INSERT INTO t VALUES (1, zeroblob(4))");
  Value writer = open();
  // Neither an unread query nor an unread INSERT ... RETURNING keeps a statement running: the
  // other connection writes at once, and the returned insert is already in the file.
  Value unread = run(c, "SELECT a FROM t");
  Value returning = run(c, "INSERT INTO t VALUES (2, NULL) RETURNING a");
  EXPECT_EQ(errorOf([&] { run(writer, "INSERT INTO t VALUES (3, NULL)"); }), "(no error)");
  // The count is 3 because both inserts are in the file. The accessor reads the first row without
  // a call to next before it.
  EXPECT_EQ(prim("sqlite_result_get_int", 2, run(writer, "SELECT count(*) FROM t"), 0).toInt(), 3);
  // The rows were read when the request ran; what was written since is not among them.
  EXPECT_EQ(prim("sqlite_result_get_length", 1, unread).toInt(), 1);
  EXPECT_EQ(next(unread).toString(), "{ a : 1 }");
  EXPECT_TRUE(next(unread).isNull());
  EXPECT_EQ(next(returning).toString(), "{ a : 2 }");
  // A failure on a later row fails the request itself.
  EXPECT_EQ(errorOf([&] { run(c, "SELECT a, json(CASE a WHEN 3 THEN '{' ELSE '1' END) FROM t"); }),
            "malformed JSON");
}

TEST_F(Sqlite3ModuleTest, ClosingReleasesEverythingThatLocksTheFile) {
  Value c = open();
  run(c, "CREATE TABLE t (a, data)");
  run(c, "INSERT INTO t VALUES (1, zeroblob(4))");
  run(c, "INSERT INTO t VALUES (2, zeroblob(4))");
  // The blob is deliberately left open: closing the connection has to release it too, or the
  // writer would stay locked out. Afterwards the blob reports the closed connection, not "Blob
  // closed".
  Value blob = prim("sqlite_blob_open", 4, c, "t", "data", 1);  // a read lock while open
  Value writer = open();
  EXPECT_EQ(errorOf([&] { run(writer, "INSERT INTO t VALUES (3, NULL)"); }), "database is locked");
  prim("sqlite_close", 1, c);
  prim("sqlite_close", 1, c);  // twice is harmless
  EXPECT_EQ(errorOf([&] { run(writer, "INSERT INTO t VALUES (3, NULL)"); }), "(no error)");
  EXPECT_EQ(errorOf([&] { prim("sqlite_blob_size", 1, blob); }), "Database connection closed");
  EXPECT_EQ(errorOf([&] { run(c, "SELECT 1"); }), "Database connection closed");
}

}  // namespace
}  // namespace brindle
