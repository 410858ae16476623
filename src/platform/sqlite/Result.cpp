#include "platform/sqlite/Result.h"

#include <sqlite3.h>

#include <unordered_set>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/sqlite/Connection.h"

namespace brindle::sqlite3 {

namespace {

Value columnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return Value(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    case SQLITE_BLOB: {
      auto data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
      size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
      return std::make_shared<Bytes>(std::vector<uint8_t>(data, data + size));
    }
    default:
      return {};
  }
}

}  // namespace

const ClassInfo& Result::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<Result>("sqlite3.Result").build();
  // clang-format on
  return info;
}

Result::Result(std::shared_ptr<Connection> connection, std::string sql, const ArrayPtr& params)
    : connection_(std::move(connection)), sql_(std::move(sql)) {
  std::lock_guard lock(connection_->mutex());
  try {
    start(params);
  } catch (...) {
    finish();
    throw;
  }
}

Result::~Result() {
  release();
}

void Result::start(const ArrayPtr& params) {
  stmt_ = connection_->acquire(sql_);
  if (!stmt_) {
    if (params && !params->empty()) throw Error("Parameters given for an empty statement");
    return;
  }
  bind(params);
  ::sqlite3* db = connection_->db();
  int64_t before = sqlite3_total_changes64(db);
  bool row = step();
  // Counted after the first step: a cached statement whose tables changed is prepared again
  // by that step, and "SELECT *" may then have other columns.
  nfields_ = sqlite3_column_count(stmt_);
  if (nfields_ == 0) {
    while (row) row = step();
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE; a statement that
    // changed nothing (CREATE, a SELECT-less PRAGMA) must not report the previous one's.
    changes_ = sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
    rows_ = 0;
    finish();
    return;
  }
  if (row) {
    pending_ = true;
  } else {
    finish();
  }
}

void Result::bind(const ArrayPtr& params) {
  int expected = sqlite3_bind_parameter_count(stmt_);
  size_t given = params ? params->size() : 0;
  if (given != static_cast<size_t>(expected)) {
    throw Error("Wrong number of parameters: the statement takes " + std::to_string(expected) +
                ", " + std::to_string(given) + " given");
  }
  if (!given) return;
  bound_.assign(params->begin(), params->end());
  for (int i = 0; i < expected; ++i) {
    const Value& v = bound_[static_cast<size_t>(i)];
    int rc;
    switch (v.kind()) {
      case Kind::Null:
        rc = sqlite3_bind_null(stmt_, i + 1);
        break;
      case Kind::Bool:
        rc = sqlite3_bind_int(stmt_, i + 1, v.boolValue() ? 1 : 0);
        break;
      case Kind::Int:
        rc = sqlite3_bind_int64(stmt_, i + 1, v.intValue());
        break;
      case Kind::Float:
        rc = sqlite3_bind_double(stmt_, i + 1, v.floatValue());
        break;
      case Kind::String:
        // The text stays alive in bound_ until the statement is reset.
        rc = sqlite3_bind_text64(stmt_, i + 1, v.str().data(), v.str().size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
        break;
      case Kind::Bytes: {
        // Copied: the buffer is mutable and may change while rows are still being read.
        const auto& data = v.bytes()->data();
        rc = sqlite3_bind_blob64(stmt_, i + 1, data.data(), data.size(), SQLITE_TRANSIENT);
        break;
      }
      default:
        throw Error("Cannot bind a value of kind " + std::string(kindName(v.kind())) +
                    " to parameter " + std::to_string(i + 1));
    }
    if (rc != SQLITE_OK) throw Error(connection_->errorMessage());
  }
}

bool Result::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    ++rows_;
    return true;
  }
  if (rc == SQLITE_DONE) return false;
  std::string message = connection_->errorMessage();
  finish();
  throw Error(message);
}

RecordPtr Result::readRow() {
  if (!names_) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::unordered_set<std::string> seen;
    for (int i = 0; i < nfields_; ++i) {
      const char* name = sqlite3_column_name(stmt_, i);
      names->emplace_back(name ? name : "");
      if (!seen.insert(names->back()).second) namesUnique_ = false;
    }
    names_ = std::move(names);
  }
  if (!shape_) {
    shape_ = std::make_shared<Record>();
    for (const std::string& name : *names_) shape_->set(name, Value());
  }
  // A copy of the empty row is one allocation of the right size; filling a fresh record field
  // by field would grow it several times for every row.
  auto row = std::make_shared<Record>(*shape_);
  if (!namesUnique_) lastValues_.resize(static_cast<size_t>(nfields_));
  for (int i = 0; i < nfields_; ++i) {
    Value v = columnValue(stmt_, i);
    if (!namesUnique_) lastValues_[static_cast<size_t>(i)] = v;
    *row->find((*names_)[static_cast<size_t>(i)]) = std::move(v);
  }
  last_ = row;
  return row;
}

Value Result::next() {
  std::lock_guard lock(connection_->mutex());
  if (released_) throw Error("Result released");
  if (pending_) {
    pending_ = false;
    if (!connection_->isOpen()) throw Error("Database connection closed");
    return readRow();
  }
  if (!stmt_) return {};
  if (!connection_->isOpen()) throw Error("Database connection closed");
  if (step()) return readRow();
  finish();
  return {};
}

Value Result::get(int64_t n) const {
  std::lock_guard lock(connection_->mutex());
  if (n < 0 || n >= nfields_) throw Error("Column index out of range: " + std::to_string(n));
  // The row that the request's own step reached counts as read.
  if (pending_ && connection_->isOpen()) return columnValue(stmt_, static_cast<int>(n));
  if (!last_) throw Error("No row has been read");
  if (!namesUnique_) return lastValues_[static_cast<size_t>(n)];
  return (last_->begin() + n)->second;
}

void Result::release() noexcept {
  std::lock_guard lock(connection_->mutex());
  if (released_) return;
  released_ = true;
  finish();
  last_.reset();
  lastValues_.clear();
}

void Result::finish() noexcept {
  if (stmt_) {
    connection_->release(sql_, stmt_);
    stmt_ = nullptr;
  }
  // A finished result may be kept for long (callers keep them until they close them): it
  // keeps nothing it no longer needs.
  std::string().swap(sql_);
  std::vector<Value>().swap(bound_);
  shape_.reset();
  pending_ = false;
}

}  // namespace brindle::sqlite3
