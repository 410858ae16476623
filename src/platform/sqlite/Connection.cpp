#include "platform/sqlite/Connection.h"

#include <sqlite3.h>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/sqlite/Blob.h"

namespace brindle::sqlite3 {

const ClassInfo& Connection::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<Connection>("sqlite3.Connection").build();
  // clang-format on
  return info;
}

Connection::Connection(const std::string& fileName) {
  ::sqlite3* db = nullptr;
  // No mutex of SQLite's own: every use of the handle holds this connection's lock already,
  // and SQLite's would be taken again by every call, down to each column of each row.
  int rc =
      sqlite3_open_v2(fileName.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    // Opening reads nothing; reading the schema version reads the header, so that a file that
    // is not a database fails here rather than at its first statement. It writes nothing.
    rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw Error("Can't open database " + fileName + " (" + message + ")");
  }
  db_ = db;
}

Connection::~Connection() {
  closeLocked();
}

::sqlite3* Connection::db() const {
  if (!db_) throw Error("Database connection closed");
  return db_;
}

std::string Connection::errorMessage() const {
  return db_ ? sqlite3_errmsg(db_) : "Database connection closed";
}

sqlite3_stmt* Connection::acquire(const std::string& sql) {
  if (auto it = index_.find(sql); it != index_.end()) {
    sqlite3_stmt* stmt = it->second->second;
    idle_.erase(it->second);
    index_.erase(it);
    return stmt;
  }
  ::sqlite3* handle = db();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) !=
      SQLITE_OK) {
    throw Error(errorMessage());
  }
  // One request is one statement: a second one would silently never run.
  const char* end = sql.data() + sql.size();
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    int rc = sqlite3_prepare_v2(handle, tail, static_cast<int>(end - tail), &next, &rest);
    if (rc != SQLITE_OK) {
      std::string message = errorMessage();
      sqlite3_finalize(stmt);
      throw Error(message);
    }
    if (next) {
      sqlite3_finalize(next);
      sqlite3_finalize(stmt);
      throw Error("Cannot execute several SQL statements in one request");
    }
    if (rest == tail) break;
    tail = rest;
  }
  return stmt;
}

void Connection::release(const std::string& sql, sqlite3_stmt* stmt) noexcept {
  if (!stmt) return;
  if (!db_) return;  // closing finalized it already
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (index_.count(sql)) {
    // Two results of the same text were open at once; one idle copy is enough.
    sqlite3_finalize(stmt);
    return;
  }
  idle_.emplace_front(sql, stmt);
  index_.emplace(idle_.front().first, idle_.begin());
  if (idle_.size() > kCacheSize) {
    Entry& oldest = idle_.back();
    index_.erase(oldest.first);
    sqlite3_finalize(oldest.second);
    idle_.pop_back();
  }
}

void Connection::close() {
  std::lock_guard lock(mutex_);
  closeLocked();
}

void Connection::closeLocked() noexcept {
  if (!db_) return;
  // Blobs first: each runs a statement of its own, which the loop below would finalize under
  // its feet.
  for (Blob* blob : blobs_) blob->detach();
  blobs_.clear();
  // Every statement is finalized, the idle ones and any other: a statement that is not reset
  // keeps its transaction, and with it the file lock. (Results hand theirs back before their
  // request returns, so the idle ones are normally all there is.)
  while (sqlite3_stmt* stmt = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(stmt);
  index_.clear();
  idle_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

}  // namespace brindle::sqlite3
