#pragma once

#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/Object.h"

struct sqlite3;
struct sqlite3_stmt;

namespace brindle::sqlite3 {

class Blob;

// The handle that sqlite_connect answers: one open SQLite database. It owns the idle prepared
// statements and knows the open blobs, so that closing it releases everything that could keep
// the file locked, whoever still holds a result or blob handle.
class Connection : public Object {
  BRINDLE_OBJECT
 public:
  explicit Connection(const std::string& fileName);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Every use of the database, of its statements and of its blobs holds this lock: a handle may
  // be dropped on another thread than the one that uses the connection.
  std::mutex& mutex() noexcept { return mutex_; }
  bool isOpen() const noexcept { return db_ != nullptr; }
  // The SQLite handle; an error once the connection is closed. The caller holds the lock.
  ::sqlite3* db() const;
  std::string errorMessage() const;

  // A statement for `sql`, ready for binding: an idle one from the cache or a new one. Null for
  // a text that holds no statement (blank, or comments only). The caller holds the lock.
  sqlite3_stmt* acquire(const std::string& sql);
  // Takes back a statement whose result is done with it. The caller holds the lock.
  void release(const std::string& sql, sqlite3_stmt* stmt) noexcept;

  void addBlob(Blob* blob) { blobs_.insert(blob); }
  void removeBlob(Blob* blob) noexcept { blobs_.erase(blob); }

  // Finalizes every statement, closes every blob, then the database. A second call does nothing.
  void close();

 private:
  void closeLocked() noexcept;

  // Idle statements by SQL text, most recently used first. Small: it serves the loops that run
  // the same few statements again and again.
  static constexpr size_t kCacheSize = 32;
  using Entry = std::pair<std::string, sqlite3_stmt*>;

  std::mutex mutex_;
  ::sqlite3* db_ = nullptr;
  std::list<Entry> idle_;
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
  std::unordered_set<Blob*> blobs_;
};

}  // namespace brindle::sqlite3
