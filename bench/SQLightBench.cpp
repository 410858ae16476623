// Lib.SQLight beside LuaSQL (Debian's lua-sql-sqlite3) on the same Lua 5.4 library, in one
// run: 100,000 rows inserted inside one transaction, then all of them read by column name.
// Both sides are Lua scripts; Brindle's runs in a full script instance through the binding,
// LuaSQL's in a plain Lua state that loads the driver. bench/sqlight_vs_luasql.py installs
// LuaSQL, runs these and prints the ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "InstanceFunction.h"
#include "PlainLuaFunction.h"

namespace {

using namespace brindle;

constexpr int64_t kRows = 100000;

const char* const kBrindleInsert = R"lua(
return function(path, n)
  local db = Lib.SQLight.Connection.new(path)
  db:request("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, score REAL, qty INTEGER)")
  db:startTransaction()
  local sql = "INSERT INTO items VALUES (?, ?, ?, ?)"
  for i = 1, n do
    db:request(sql, { i, "item " .. i, i * 0.25, i % 100 })
  end
  db:request("COMMIT")
  db:close()
  return n
end)lua";

// LuaSQL's sqlite3 driver binds no parameters: its closest equivalent is `escape` and a
// statement text of its own for every row.
const char* const kLuaSqlInsert = R"lua(
local env = require("luasql.sqlite3").sqlite3()
return function(path, n)
  local conn = env:connect(path)
  conn:execute("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, score REAL, qty INTEGER)")
  conn:setautocommit(false)
  for i = 1, n do
    conn:execute(string.format("INSERT INTO items VALUES (%d, '%s', %.17g, %d)",
                               i, conn:escape("item " .. i), i * 0.25, i % 100))
  end
  conn:commit()
  conn:close()
  return n
end)lua";

const char* const kBrindleRead = R"lua(
return function(path)
  local db = Lib.SQLight.Connection.new(path)
  local rs = db:request("SELECT id, name, score, qty FROM items")
  local count, sum = 0, 0
  local row = rs:next()
  while row do
    count = count + 1
    sum = sum + row.id + row.score + row.qty + #row.name
    row = rs:next()
  end
  db:close()
  return count
end)lua";

// The driver's own fastest idiom: one table, refilled by every fetch. The rows cannot be kept.
const char* const kLuaSqlRead = R"lua(
local env = require("luasql.sqlite3").sqlite3()
return function(path)
  local conn = env:connect(path)
  local cur = conn:execute("SELECT id, name, score, qty FROM items")
  local count, sum = 0, 0
  local row = cur:fetch({}, "a")
  while row do
    count = count + 1
    sum = sum + row.id + row.score + row.qty + #row.name
    row = cur:fetch(row, "a")
  end
  cur:close()
  conn:close()
  return count
end)lua";

// Every row a table of its own, as Brindle's `next` hands them out: the rows can be kept.
const char* const kLuaSqlReadFreshRows = R"lua(
local env = require("luasql.sqlite3").sqlite3()
return function(path)
  local conn = env:connect(path)
  local cur = conn:execute("SELECT id, name, score, qty FROM items")
  local count, sum = 0, 0
  local row = cur:fetch({}, "a")
  while row do
    count = count + 1
    sum = sum + row.id + row.score + row.qty + #row.name
    row = cur:fetch({}, "a")
  end
  cur:close()
  conn:close()
  return count
end)lua";

// A folder of the run's own, removed when the run ends.
const std::filesystem::path& benchDir() {
  struct Dir {
    Dir() {
      path = std::filesystem::temp_directory_path() /
             ("brindle-bench-sqlight-" + std::to_string(::getpid()));
      std::filesystem::create_directories(path);
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
  };
  static const Dir dir;
  return dir.path;
}

// The database that both read benchmarks read, written once by SQLite itself.
std::string readDatabase() {
  static const std::string path = [] {
    std::string p = (benchDir() / "read.db").string();
    std::filesystem::remove(p);
    ::sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, score REAL, qty INTEGER);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int64_t i = 1; i <= kRows; ++i) {
      std::string name = "item " + std::to_string(i);
      sqlite3_bind_int64(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, static_cast<double>(i) * 0.25);
      sqlite3_bind_int64(insert, 4, i % 100);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
  }();
  return path;
}

int64_t countRows(const std::string& path) {
  ::sqlite3* db = nullptr;
  sqlite3_stmt* count = nullptr;
  int64_t n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &count, nullptr) == SQLITE_OK &&
      sqlite3_step(count) == SQLITE_ROW) {
    n = sqlite3_column_int64(count, 0);
  }
  sqlite3_finalize(count);
  sqlite3_close(db);
  return n;
}

// ---- LuaSQL in a plain Lua state

class LuaSqlSide {
 public:
  explicit LuaSqlSide(const char* chunk) : fn_(chunk) {}
  const std::string& error() const { return fn_.error(); }
  int64_t run(const std::string& path) { return fn_.run(path, kRows); }

 private:
  bench::PlainLuaFunction fn_;
};

// ---- Brindle in a script instance with the whole Lib

class BrindleSide {
 public:
  explicit BrindleSide(const char* chunk) : fn_(chunk) {}
  const std::string& error() const { return fn_.error(); }
  int64_t run(const std::string& path) {
    const Value args[] = {path, kRows};
    return fn_.run(args);
  }

 private:
  bench::InstanceFunction fn_;
};

template <class Side>
void runInsert(benchmark::State& state, const char* chunk) {
  Side side(chunk);
  std::string path = (benchDir() / "insert.db").string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    if (side.error().empty() && side.run(path) != kRows && side.error().empty()) {
      state.SkipWithError("wrong row count");
    }
    if (!side.error().empty()) {
      state.SkipWithError(side.error().c_str());
      break;
    }
  }
  if (countRows(path) != kRows) state.SkipWithError("the rows did not reach the file");
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * kRows);
}

template <class Side>
void runRead(benchmark::State& state, const char* chunk) {
  Side side(chunk);
  std::string path = readDatabase();
  for (auto _ : state) {
    if (side.error().empty() && side.run(path) != kRows && side.error().empty()) {
      state.SkipWithError("wrong row count");
    }
    if (!side.error().empty()) {
      state.SkipWithError(side.error().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void SQLight_Insert_Brindle(benchmark::State& s) {
  runInsert<BrindleSide>(s, kBrindleInsert);
}
void SQLight_Insert_LuaSQL(benchmark::State& s) {
  runInsert<LuaSqlSide>(s, kLuaSqlInsert);
}
void SQLight_Read_Brindle(benchmark::State& s) {
  runRead<BrindleSide>(s, kBrindleRead);
}
void SQLight_Read_LuaSQL(benchmark::State& s) {
  runRead<LuaSqlSide>(s, kLuaSqlRead);
}
void SQLight_Read_LuaSQLFreshRows(benchmark::State& s) {
  runRead<LuaSqlSide>(s, kLuaSqlReadFreshRows);
}

BENCHMARK(SQLight_Insert_Brindle)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLight_Insert_LuaSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLight_Read_Brindle)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLight_Read_LuaSQL)->Unit(benchmark::kMillisecond);
BENCHMARK(SQLight_Read_LuaSQLFreshRows)->Unit(benchmark::kMillisecond);

}  // namespace
