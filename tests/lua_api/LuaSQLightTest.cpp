/*
 * Tests the SQLite connections that Lua scripts open through Lib.SQLight: how an instance tracks
 * and closes them, how errors read, how values are bound, and when locks are held. Most tests run
 * Lua in a ScriptHarness on files in a temporary folder, then look at the same files through
 * separate SQLite connections, since only another connection can show what is locked and what is
 * committed. Globals set by one run() are still there in the next, so a test's scripts build on
 * each other in order. The last two tests start the real program with a project and watch it
 * through its output, its exit status and the databases it leaves.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "app/ProjectRun.h"
#include "host/InstanceRecord.h"
#include "host/ScriptHarness.h"
#include "lua_api/LuaSqliteConnection.h"
#include "project/SqliteBlob.h"
#include "project/TempDir.h"

namespace test {
namespace {

using api::LuaSqliteConnection;

// Runs `sql` on the file through a connection of its own, as another program would; the SQLite
// result code (SQLITE_BUSY while a connection of the script still holds a lock).
int writeFromOutside(const std::string& file, const std::string& sql) {
  ::sqlite3* db = nullptr;
  // Without the create flag a missing file is an error, so a mistyped path can't pass as a fresh,
  // empty database.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // No busy timeout is set on this connection, so a lock held elsewhere gives SQLITE_BUSY at once
  // instead of a wait.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  // SQLite can hand out a handle even when opening fails, so the close is not tied to rc; closing
  // null does nothing.
  sqlite3_close_v2(db);
  return rc;
}

// Reads the committed state of the file through a read-only connection and flattens the rows into
// one comma-separated string, with no mark between rows: two rows of one column holding 1 and 3
// give "1,3". A NULL column becomes the word NULL, so queries that must tell it from text use
// quote().
std::string queryFromOutside(const std::string& file, const std::string& sql) {
  ::sqlite3* db = nullptr;
  std::string out;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // sqlite3_exec takes a plain function pointer, so the lambda captures nothing and gets the
  // string through the void pointer.
  sqlite3_exec(
      db, sql.c_str(),
      [](void* text, int n, char** values, char**) {
        auto& s = *static_cast<std::string*>(text);
        for (int i = 0; i < n; ++i)
          s += std::string(s.empty() ? "" : ",") + (values[i] ? values[i] : "NULL");
        // Any other value would make SQLite stop after this row.
        return 0;
      },
      &out, nullptr);
  sqlite3_close_v2(db);
  return out;
}

// Gives each test a fresh folder and a fresh script instance, and reads the instance's list of
// open connections from its record, which is where the bookkeeping under test lives.
class LuaSQLightTest : public ::testing::Test {
 protected:
  // Scripts write dir .. 'a.db', so the value has to end in a separator; the empty file name
  // yields the folder in that form.
  void SetUp() override { h.define(Record::make({{"dir", dir.file("")}})); }
  ArrayPtr listed() { return h.instance->get(hlua::InstanceRecord::OPENED_CONNECTIONS).array(); }
  std::shared_ptr<LuaSqliteConnection> listedAt(size_t i) {
    return listed()->at(i).as<LuaSqliteConnection>();
  }

  // Declared before h and so destroyed after it: the folder object outlives the script whose
  // databases lie in it.
  brindle::test::TempDir dir;
  ScriptHarness h;
};

// Follows the list of open connections through opening, closing, a replaced hook and the end of
// the instance. The list is kept by the __onCloseConnection function each new connection carries,
// which is why a script that overwrites it also switches off the unlisting.
TEST_F(LuaSQLightTest, EachConnectionIsListedUntilItsFirstClose) {
  EXPECT_EQ(h.run("a = Lib.SQLight.Connection.new(dir .. 'a.db') "
                  "b = Lib.SQLight.Connection.new(dir .. 'b.db') "
                  "return type(b.__onCloseConnection) .. ' ' .. b:dbName() .. ' ' .. "
                  "tostring(Lib.SQLight.Connection._)")
                .str(),
            "function SQLite LuaSqliteConnection");
  // An assertion that stops the test, because the next lines index both entries, which stand in
  // the order of opening.
  ASSERT_EQ(listed()->size(), 2u);
  Value a = h.run("return a"), b = h.run("return b");
  EXPECT_TRUE(same(listed()->at(0), a));
  EXPECT_TRUE(same(listed()->at(1), b));

  h.run("a:close() a:close()");  // the second close finds nothing more to unlist
  ASSERT_EQ(listed()->size(), 1u);
  EXPECT_TRUE(same(listed()->at(0), b));
  EXPECT_EQ(h.run("local ok, e = pcall(a.request, a, 'SELECT 1') return e").str(),
            "Error while executing SELECT 1 (Database connection closed)");

  // A hook of the script's own replaces the bookkeeping: it hears every close, and the
  // connection stays listed, to be closed again when the instance ends.
  EXPECT_EQ(h.run("calls = {} "
                  "b.__onCloseConnection = function(c) calls[#calls + 1] = (c == b) end "
                  "b:close() b:close() "
                  "return #calls .. ' ' .. tostring(calls[1] and calls[2])")
                .str(),
            "2 true");
  EXPECT_EQ(listed()->size(), 1u);

  // Another instance lists only its own.
  ScriptHarness other;
  // Globals belong to one instance, so the second harness needs its own dir.
  other.define(Record::make({{"dir", dir.file("")}}));
  other.run("c = Lib.SQLight.Connection.new(dir .. 'c.db')");
  EXPECT_EQ(listed()->size(), 1u);
  ASSERT_EQ(other.instance->get(hlua::InstanceRecord::OPENED_CONNECTIONS).array()->size(), 1u);
  EXPECT_FALSE(same(other.instance->get(hlua::InstanceRecord::OPENED_CONNECTIONS).array()->at(0), b));
  // Ending one instance empties its own list; b stays listed with the first until that one ends
  // too.
  other.manager->terminateLuaInstance(other.instance);
  EXPECT_TRUE(other.instance->get(hlua::InstanceRecord::OPENED_CONNECTIONS).array()->empty());

  // b was closed twice already and its hook no longer unlists it, so ending the instance has to
  // accept a closed connection and still empty the list, without leaving a line in the harness's
  // output.
  h.manager->terminateLuaInstance(h.instance);
  EXPECT_TRUE(listed()->empty());
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

// Leaves everything open at once: a transaction, several results, one of them half read, and a
// blob. Ending the instance has to release them all, which the outside connection proves by
// writing where it was refused before.
TEST_F(LuaSQLightTest, WhatTheScriptLeftOpenIsClosedWhenItsInstanceEnds) {
  std::string file = dir.file("left.db");
  h.run(
      "db = Lib.SQLight.Connection.new(dir .. 'left.db') "
      "db:request('CREATE TABLE t (n INTEGER PRIMARY KEY, data BLOB)') "
      "db:request('INSERT INTO t VALUES (?, zeroblob(4))', {1}) "
      "db:startTransaction() "
      "db:request('INSERT INTO t VALUES (?, NULL)', {2}) "
      "failed = select(2, pcall(db.request, db, 'INSERT INTO t VALUES (?, NULL)', {1})) "
      "rows = db:request('SELECT n FROM t ORDER BY n') "
      "rows:next() "
      "blob = db:blobOpen('t', 'data', 1)");
  // A constraint error undoes only its own statement; the transaction stays open with row 2
  // pending.
  EXPECT_EQ(h.run("return failed").str(),
            "Error while executing INSERT INTO t VALUES (?, NULL) (UNIQUE constraint failed: t.n)");
  // Taken before the instance ends, because the list is emptied then and the objects could not be
  // reached for the checks afterwards.
  auto db = listedAt(0);
  ASSERT_TRUE(db);
  auto blob = h.run("return blob").as<SqliteBlob>();
  ASSERT_TRUE(blob);
  // Five request() calls were made and one failed, so four results are tracked; startTransaction()
  // adds none.
  EXPECT_EQ(db->requests->size(), 4u);  // the script closed none of its results
  EXPECT_EQ(writeFromOutside(file, "INSERT INTO t VALUES (3, NULL)"), SQLITE_BUSY);

  h.manager->terminateLuaInstance(h.instance);
  EXPECT_TRUE(listed()->empty());
  EXPECT_TRUE(db->requests->empty());
  EXPECT_TRUE(db->blobs->empty());
  EXPECT_TRUE(blob->b.isNull());
  // The file is free, and of the transaction that never ended nothing was kept.
  EXPECT_EQ(writeFromOutside(file, "INSERT INTO t VALUES (3, NULL)"), SQLITE_OK);
  // Row 1 was committed before the transaction, row 2 went with it, and row 3 came from outside.
  EXPECT_EQ(queryFromOutside(file, "SELECT n FROM t ORDER BY n"), "1,3");
}

TEST_F(LuaSQLightTest, BadInputFailsClearlyAndChangesNothing) {
  // Ordinary text that lacks SQLite's file header. SQLite opens files lazily, so the constructor
  // can only report this if it reads from the file itself.
  std::string text(4096, 'x');
  std::string notADatabase = dir.write("notes.txt", text);
  // failure() turns an error into a return value, so that each case compares a string; 'no error'
  // marks a call that unexpectedly went through.
  h.run(
      "db = Lib.SQLight.Connection.new(dir .. 'good.db') "
      "db:request('CREATE TABLE t (n INTEGER PRIMARY KEY)') "
      "db:request('INSERT INTO t VALUES (1)') "
      "function failure(f, ...) local ok, e = pcall(f, ...) return ok and 'no error' or e end");
  struct Case {
    const char* what;
    std::string lua;
    std::string error;
  };
  // All cases share db and run in this order. In the transaction case the COMMIT runs outside
  // failure(), and SQLite refuses a COMMIT when no transaction is open, so the case needs
  // rollback() to leave a new one behind.
  const Case cases[] = {
      {"not a database", "return failure(Lib.SQLight.Connection.new, dir .. 'notes.txt')",
       "Can't open database " + notADatabase + " (file is not a database)"},
      {"no such folder", "return failure(Lib.SQLight.Connection.new, dir .. 'none/x.db')",
       "Can't open database " + dir.file("none/x.db") + " (unable to open database file)"},
      {"no name", "return failure(Lib.SQLight.Connection.new)",
       "Database file name expected, got null"},
      {"syntax error", "return failure(db.request, db, 'SELEC n FROM t')",
       "Error while executing SELEC n FROM t (near \"SELEC\": syntax error)"},
      {"missing parameter", "return failure(db.request, db, 'SELECT n FROM t WHERE n = ?')",
       "Error while executing SELECT n FROM t WHERE n = ? (Wrong number of parameters: the "
       "statement takes 1, 0 given)"},
      {"no such blob row", "return failure(db.blobOpen, db, 't', 'n', 42)", "no such rowid: 42"},
      // The script rolls the failed transaction back: its earlier insert goes with it.
      {"error in a transaction",
       "db:startTransaction() db:request('INSERT INTO t VALUES (?)', {2}) "
       "local e = failure(db.request, db, 'INSERT INTO t VALUES (?)', {1}) "
       "db:rollback() db:request('COMMIT') return e",
       "Error while executing INSERT INTO t VALUES (?) (UNIQUE constraint failed: t.n)"},
      {"blob after close",
       "db:request('CREATE TABLE f (data BLOB)') db:request('INSERT INTO f VALUES (zeroblob(2))') "
       "local blob = db:blobOpen('f', 'data', db:lastInsertId()) blob:close() blob:close() "
       "return failure(blob.size, blob)",
       "BLOB field not open"},
  };
  for (const Case& c : cases) EXPECT_EQ(h.run(c.lua).toString(), c.error) << c.what;
  // Only good.db is listed: a constructor that fails must not leave an entry.
  EXPECT_EQ(listed()->size(), 1u);
  EXPECT_EQ(brindle::test::TempDir::read(notADatabase), text);
  // The one row is the first insert; the 2 added in the failed transaction was rolled back.
  EXPECT_EQ(h.run("return #db:request('SELECT n FROM t'):results()").toInt(), 1);
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST_F(LuaSQLightTest, NamesWithQuotesAndDotsAreLookedUpAsNames) {
  // The two lookups take the same name by different routes, bound() as a parameter and quoted() as
  // SQL text built with db:quote(). Both return -1 when no row matches.
  h.run(
      "db = Lib.SQLight.Connection.new(dir .. 'project.db') "
      "db:request('CREATE TABLE ProjectStructure (id INTEGER PRIMARY KEY, parentId INTEGER, "
      "name TEXT)') "
      "for i, name in ipairs({'Main', \"it's\", '..'}) do "
      "  db:request('INSERT INTO ProjectStructure VALUES (?, -1, ?)', {i, name}) "
      "end "
      "function bound(name) "
      "  local row = db:request('SELECT id FROM ProjectStructure WHERE parentId = ? AND name = ?', "
      "                         {-1, name}):next() "
      "  return row and row.id or -1 "
      "end "
      "function quoted(name) "
      "  local row = db:request('SELECT id FROM ProjectStructure WHERE name = ' .. db:quote(name))"
      "               :next() "
      "  return row and row.id or -1 "
      "end");
  // Names that hold SQL must match nothing. If quote() left the inner quotes alone, "x' OR '1'='1"
  // would turn the condition true for each row and give an id instead of -1.
  const std::pair<const char*, int64_t> cases[] = {
      {"Main", 1},     {"it's", 2},          {"..", 3},
      {"../Main", -1}, {"x' OR '1'='1", -1}, {"x'; DROP TABLE ProjectStructure; --", -1},
  };
  for (const auto& [name, id] : cases) {
    h.define(Record::make({{"name", name}}));
    EXPECT_EQ(h.run("return bound(name)").toInt(), id) << name;
    EXPECT_EQ(h.run("return quoted(name)").toInt(), id) << name;
  }
  // Still three rows, so the name with DROP TABLE was never run as a statement.
  EXPECT_EQ(
      h.run("return db:request('SELECT count(*) AS n FROM ProjectStructure'):next().n").toInt(), 3);
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST_F(LuaSQLightTest, AResultLeftUnreadAndOpenHoldsNoLock) {
  std::string file = dir.file("shared.db");
  // Neither returned nor counted is read before other writes. That works only if request() runs a
  // statement to its end before it returns, since a half-stepped statement would keep its lock on
  // the file.
  h.run(
      "db = Lib.SQLight.Connection.new(dir .. 'shared.db') "
      "other = Lib.SQLight.Connection.new(dir .. 'shared.db') "
      "db:request('CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)') "
      "db:request('INSERT INTO t (name) VALUES (?)', {'a'}) "
      "returned = db:request('INSERT INTO t (name) VALUES (?) RETURNING id', {'b'}) "
      "counted = db:request('SELECT count(*) AS n FROM t') "
      "other:request('INSERT INTO t (name) VALUES (?)', {'c'})");
  // The other connection of the script wrote past both unread results, and so can a program
  // outside; the returned insert is in the file.
  EXPECT_EQ(writeFromOutside(file, "INSERT INTO t (name) VALUES ('d')"), SQLITE_OK);
  EXPECT_EQ(queryFromOutside(file, "SELECT name FROM t ORDER BY id"), "a,b,c,d");
  // What the results read is what was there when they ran.
  EXPECT_EQ(h.run("return returned:next().id .. ' ' .. counted:getIntResult(0) .. ' ' .. "
                  "counted.length .. ' ' .. counted:next().n")
                .str(),
            "2 2 1 2");
  // Inside a transaction the script opened, the transaction holds the lock until it ends.
  h.run("db:startTransaction() db:request('INSERT INTO t (name) VALUES (?)', {'e'})");
  // The pending insert of 'e' holds the write lock, unlike the finished statements above.
  EXPECT_EQ(writeFromOutside(file, "INSERT INTO t (name) VALUES ('f')"), SQLITE_BUSY);
  h.run("db:request('COMMIT')");
  EXPECT_EQ(writeFromOutside(file, "INSERT INTO t (name) VALUES ('f')"), SQLITE_OK);
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST_F(LuaSQLightTest, ParametersCarryNullsFromTablesWithHoles) {
  // stored() reads the row back through SQL's quote(), which writes text in quotes and NULL bare,
  // so a null can't be confused with the text 'NULL'. The first parameter is also the key k by
  // which the row is found again.
  h.run(
      "db = Lib.SQLight.Connection.new(dir .. 'nulls.db') "
      "db:request('CREATE TABLE t (k INTEGER, a, b, c)') "
      "function stored(k, params) "
      "  db:request('INSERT INTO t VALUES (?, ?, ?, ?)', params) "
      "  local r = db:request('SELECT quote(a) AS a, quote(b) AS b, quote(c) AS c FROM t "
      "                        WHERE k = ?', {k}):next() "
      "  return r.a .. ',' .. r.b .. ',' .. r.c "
      "end "
      "function failure(f, ...) local ok, e = pcall(f, ...) return ok and 'no error' or e end");
  // A short list is filled up with NULL: {1, 'Bob', nil} supplies two values for four places. An n
  // field sets the count, so table.pack(1, 2, 3, 4, nil) counts as five and is refused, while an n
  // smaller than the highest index makes the table no list at all.
  const std::pair<const char*, const char*> cases[] = {
      {"stored(1, { 1, 'Bob', nil })", "'Bob',NULL,NULL"},
      {"stored(2, { 2, nil, 'x' })", "NULL,'x',NULL"},
      {"stored(3, { 3, 'a', nil, 'c' })", "'a',NULL,'c'"},
      {"stored(4, table.pack(4, nil, nil, nil))", "NULL,NULL,NULL"},
      {"stored(5, { [1] = 5, [4] = 2.5 })", "NULL,NULL,2.5"},
      {"stored(6, { n = 4, 6, 'n' })", "'n',NULL,NULL"},
      // No list at all, a longer one and one that is not a list are still refused.
      {"failure(db.request, db, 'INSERT INTO t VALUES (?, ?, ?, ?)')",
       "Error while executing INSERT INTO t VALUES (?, ?, ?, ?) (Wrong number of parameters: "
       "the statement takes 4, 0 given)"},
      {"failure(db.request, db, 'INSERT INTO t VALUES (?, ?, ?, ?)', table.pack(1, 2, 3, 4, nil))",
       "Error while executing INSERT INTO t VALUES (?, ?, ?, ?) (Wrong number of parameters: "
       "the statement takes 4, 5 given)"},
      {"failure(db.request, db, 'SELECT ?', { 1, name = 'x' })", "array expected, got record"},
      {"failure(db.request, db, 'SELECT ?', { [1] = 1, [100000] = 2 })",
       "array expected, got record"},
      {"failure(db.request, db, 'SELECT ?', { n = 1, 'a', nil, 'c' })",
       "array expected, got record"},
  };
  for (const auto& [lua, expected] : cases) {
    std::string got = h.run(std::string("return ") + lua).toString();
    // Looks for a part of the text, so an error may carry more around the expected words.
    EXPECT_NE(got.find(expected), std::string::npos) << lua << ": " << got;
  }
  // One row for each of the six stored() calls; the refused inserts added none.
  EXPECT_EQ(h.run("return db:request('SELECT count(*) AS n FROM t'):next().n").toInt(), 6);
}

// A process killed while its results stand unread and unclosed has lost none of its writes
// and leaves no journal behind.
TEST(LuaSQLightProject, WritesSurviveAKillWithTheirResultsUnread) {
  ProjectRun run("sqlight_kill");
  run.start();
  // The kill must come after the script has reported its writes, or the test would not show that
  // finished writes survive.
  ASSERT_TRUE(run.waitForOutput("written", 20)) << run.output();
  // SIGKILL can't be caught, so no cleanup in the process gets to close the database.
  run.signal(SIGKILL);
  EXPECT_EQ(run.wait(10), 128 + SIGKILL);
  std::string file = (run.dir() / "kept.db").string();
  // SQLite removes the rollback journal when a transaction commits, so one left here would mean a
  // write was still unfinished.
  EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
  EXPECT_EQ(queryFromOutside(file, "SELECT id, name, quote(note) FROM t ORDER BY id"),
            "1,first,'returning',2,row 2,NULL,3,row 3,NULL,4,row 4,NULL,5,row 5,NULL,6,last,NULL");
}

// The project's first run opens two databases, works with both and closes one; it leaves the
// other inside a transaction and restarts. Its second run waits for this test's write.
TEST(LuaSQLightProject, ScriptDatabasesThroughTheRealBinary) {
  ProjectRun run("sqlight");
  run.start();
  // The first run's text is checked only after this, since by then the output must hold both runs.
  ASSERT_TRUE(run.waitForOutput("second run waiting", 20)) << run.output();
  EXPECT_NE(run.output().find("first run done"), std::string::npos) << run.output();
  // The process runs on, but the instance that held the lock has ended.
  std::string log = (run.dir() / "log.db").string();
  // Row 3 has to be written before go.txt appears, because the second run is waiting for that file
  // and then reports what the log contains.
  EXPECT_EQ(writeFromOutside(log, "INSERT INTO log VALUES (3, 'outside')"), SQLITE_OK);
  // The temporary stream is closed at the end of this statement, so the text is written out before
  // the wait below begins.
  std::ofstream(run.dir() / "go.txt") << "go";
  EXPECT_EQ(run.wait(20), 7) << run.output();
  // No row 2 stands between them: what the first run wrote in its open transaction was dropped at
  // the restart.
  EXPECT_NE(run.output().find("log: 1=kept 3=outside"), std::string::npos) << run.output();
  EXPECT_EQ(queryFromOutside((run.dir() / "people.db").string(),
                             "SELECT name, score, quote(photo) FROM people ORDER BY id"),
            "Ann,1.5,X'68656C6C6F',O'Hara,2.0,NULL,Bob,NULL,NULL");
}

}  // namespace
}  // namespace test
