#pragma once

#include <memory>
#include <vector>

#include "project/ResultSet.h"

namespace brindle {

class SqliteConnection;

// The rows of one statement run on a SqliteConnection. The statement has run to its end, and
// its first row (if any) has been fetched, by the time the result set exists; it holds no lock.
// It stays listed in its connection's `requests` until it is closed, also once its rows are
// exhausted.
class SqliteResultSet : public ResultSet {
  BRINDLE_OBJECT
 public:
  // Creates the result set for the glue's result handle and lists it in the connection.
  static std::shared_ptr<SqliteResultSet> create(std::shared_ptr<SqliteConnection> connection,
                                                 Value handle);
  SqliteResultSet(std::shared_ptr<SqliteConnection> connection, Value handle);

  int64_t nfields() final;
  // The rows not yet handed out; fetches them all (they stay available to `next`). For a
  // statement without result columns, the rows it changed.
  int64_t length() final;
  bool hasNext() final;
  Value next() final;
  ArrayPtr results() final;
  Value getResult(int64_t n) final;
  int64_t getIntResult(int64_t n) final;
  double getFloatResult(int64_t n) final;
  // Releases the handle and leaves the connection's list. A second call does nothing.
  void close();

  const Value& r() const noexcept { return r_; }
  const std::shared_ptr<SqliteConnection>& connection() const noexcept { return connection_; }
  // The fetched rows not yet handed out, front first.
  ArrayPtr cache() const;

 private:
  Value doNext();

  // The cache: rows from cache_[head_] on. A vector with a moving head takes the first row,
  // puts one back in front and appends in constant time, and costs nothing while empty.
  bool cacheEmpty() const noexcept { return head_ == cache_.size(); }

  Value r_;
  std::vector<Value> cache_;
  size_t head_ = 0;
  std::shared_ptr<SqliteConnection> connection_;
  bool closed_ = false;
};

}  // namespace brindle
