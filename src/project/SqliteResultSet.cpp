/*
 * Hands out the rows of one statement, pulling them from the glue one at a time and buffering
 * those looked at early. hasNext and length fill the buffer, next empties it before asking the
 * glue again, and results drains everything through next. From create to close the object and its
 * connection refer to each other, so close has to run to undo the listing and give back the
 * handle.
 */
#include "project/SqliteResultSet.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"

namespace brindle {

const ClassInfo& SqliteResultSet::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<SqliteResultSet>("SqliteResultSet")
      .base<ResultSet>()
      .property("r", [](SqliteResultSet& s) { return s.r(); })
      .property("cache", [](SqliteResultSet& s) { return s.cache(); })
      .property("connection", [](SqliteResultSet& s) { return s.connection(); })
      .method("close", &SqliteResultSet::close)
      .build();
  // clang-format on
  return info;
}

std::shared_ptr<SqliteResultSet> SqliteResultSet::create(
    std::shared_ptr<SqliteConnection> connection, Value handle) {
  auto rs = std::make_shared<SqliteResultSet>(connection, std::move(handle));
  connection->list(connection->requests, rs);
  try {
    // Fetching the first row now lets getResult and friends read it without a `next`.
    rs->hasNext();
  } catch (...) {
    // Without this the connection would keep listing a result set that the caller never received.
    rs->close();
    throw;
  }
  return rs;
}

SqliteResultSet::SqliteResultSet(std::shared_ptr<SqliteConnection> connection, Value handle)
    : r_(std::move(handle)), connection_(std::move(connection)) {}

int64_t SqliteResultSet::nfields() {
  const Value args[] = {r_};
  return Sqlite::primitives().resultGetNfields->call(args).toInt();
}

int64_t SqliteResultSet::length() {
  if (nfields() != 0) {
    // Rows go straight from the glue to the back of the cache, so their order holds and next still
    // delivers them. With five rows cached and two already taken, head_ is 2 and the answer is 3.
    while (true) {
      Value row = doNext();
      if (row.isNull()) break;
      cache_.push_back(std::move(row));
    }
    return static_cast<int64_t>(cache_.size() - head_);
  }
  const Value args[] = {r_};
  return Sqlite::primitives().resultGetLength->call(args).toInt();
}

Value SqliteResultSet::doNext() {
  return Sqlite::primitives().resultNext->call(Args(&r_, 1));
}

Value SqliteResultSet::next() {
  if (!cacheEmpty()) {
    Value row = std::move(cache_[head_++]);
    // Resetting once the last cached row is taken keeps the vector from growing while hasNext and
    // next alternate.
    if (cacheEmpty()) {
      cache_.clear();
      head_ = 0;
    }
    return row;
  }
  return doNext();
}

bool SqliteResultSet::hasNext() {
  if (!cacheEmpty()) return true;
  Value row = doNext();
  if (row.isNull()) return false;
  cache_.push_back(std::move(row));
  return true;
}

ArrayPtr SqliteResultSet::results() {
  auto rows = Array::make();
  while (true) {
    Value row = next();
    if (row.isNull()) break;
    rows->push(std::move(row));
  }
  return rows;
}

// Asks the handle, not the cache, and turns a non-string value into a string; null stays null.
Value SqliteResultSet::getResult(int64_t n) {
  const Value args[] = {r_, n};
  Value v = Sqlite::primitives().resultGet->call(args);
  if (v.isNull() || v.isString()) return v;
  return v.toString();
}

int64_t SqliteResultSet::getIntResult(int64_t n) {
  const Value args[] = {r_, n};
  return Sqlite::primitives().resultGetInt->call(args).toInt();
}

double SqliteResultSet::getFloatResult(int64_t n) {
  const Value args[] = {r_, n};
  return Sqlite::primitives().resultGetFloat->call(args).toFloat();
}

void SqliteResultSet::close() {
  if (closed_) return;
  // Set before the work, so a repeated call returns early and the handle is released once.
  closed_ = true;
  cache_.clear();
  head_ = 0;
  // shared_from_this needs an owning shared_ptr, which create provides.
  connection_->unlist(connection_->requests, Value(shared_from_this()));
  const Value args[] = {r_};
  Sqlite::primitives().releaseResult->call(args);
}

ArrayPtr SqliteResultSet::cache() const {
  return std::make_shared<Array>(
      std::vector<Value>(cache_.begin() + static_cast<long>(head_), cache_.end()));
}

}  // namespace brindle
