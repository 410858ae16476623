// A SQL script from the fuzzer, run by SqlScriptRunner as a script text on an in-memory
// database, in one transaction. SQLite's own work is bounded for every connection (a progress
// handler, a heap limit, no attached files), so that one input cannot run for ever or write
// files; the runner and the glue module are what is under test.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Error.h"
#include "project/SqlScriptRunner.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"

namespace {

int stop(void* steps) {
  return ++*static_cast<int*>(steps) > 5000;
}
int steps = 0;

int deny(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

int bound(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(db, 100, stop, &steps);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(db, deny, nullptr);
  return SQLITE_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    sqlite3_hard_heap_limit64(64 << 20);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(bound));
    return true;
  }();
  (void)once;
  steps = 0;
  std::shared_ptr<brindle::SqliteConnection> db = brindle::Sqlite::open(":memory:");
  try {
    brindle::SqlScriptRunner::run(db, std::string(reinterpret_cast<const char*>(data), size),
                                  false);
  } catch (const brindle::Error&) {
    // A failing statement is the runner's ordinary error, after its rollback.
  }
  db->close();
  return 0;
}
