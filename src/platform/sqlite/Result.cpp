#include "platform/sqlite/Result.h"

#include <sqlite3.h>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/sqlite/Connection.h"

namespace brindle::sqlite3 {

const ClassInfo& Result::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<Result>("sqlite3.Result").build();
  // clang-format on
  return info;
}

Result::Result(const std::shared_ptr<Connection>& connection, const std::string& sql,
               const ArrayPtr& params) {
  Connection& c = *connection;
  std::lock_guard lock(c.mutex());
  sqlite3_stmt* stmt = c.acquire(sql);
  if (!stmt) {
    if (params && !params->empty()) throw Error("Parameters given for an empty statement");
    return;
  }
  try {
    run(stmt, c, params);
  } catch (...) {
    c.release(sql, stmt);
    throw;
  }
  // Reset at once: a statement left standing on a row keeps its transaction open, which keeps
  // the write of an INSERT ... RETURNING uncommitted and the file locked for everyone else.
  c.release(sql, stmt);
}

Result::~Result() = default;

void Result::run(sqlite3_stmt* stmt, Connection& connection, const ArrayPtr& params) {
  // The values are held for the whole run: bound texts are not copied by SQLite.
  std::vector<Value> bound;
  if (params) bound.assign(params->begin(), params->end());
  int expected = sqlite3_bind_parameter_count(stmt);
  if (!params && expected > 0) {
    throw Error("Wrong number of parameters: the statement takes " + std::to_string(expected) +
                ", 0 given");
  }
  if (bound.size() > static_cast<size_t>(expected)) {
    throw Error("Wrong number of parameters: the statement takes " + std::to_string(expected) +
                ", " + std::to_string(bound.size()) + " given");
  }
  // A list shorter than the placeholders leaves the rest NULL, SQLite's value for an unbound
  // parameter: a Lua table cannot end in nils, so `{ name, nil }` arrives with one value.
  bind(stmt, connection, bound);

  ::sqlite3* db = connection.db();
  int64_t before = sqlite3_total_changes64(db);
  auto step = [&] {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(connection.errorMessage());
  };
  bool row = step();
  // Counted after the first step: a cached statement whose tables changed is prepared again
  // by that step, and "SELECT *" may then have other columns.
  nfields_ = sqlite3_column_count(stmt);
  if (nfields_ == 0) {
    while (row) row = step();
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE; a statement that
    // changed nothing (CREATE, a SELECT-less PRAGMA) must not report the previous one's.
    changes_ = sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
    return;
  }
  readNames(stmt);
  while (row) {
    store(stmt);
    ++rows_;
    row = step();
  }
}

void Result::bind(sqlite3_stmt* stmt, Connection& connection, const std::vector<Value>& params) {
  int i = 0;
  for (const Value& v : params) {
    ++i;
    int rc;
    switch (v.kind()) {
      case Kind::Null:
        rc = sqlite3_bind_null(stmt, i);
        break;
      case Kind::Bool:
        rc = sqlite3_bind_int(stmt, i, v.boolValue() ? 1 : 0);
        break;
      case Kind::Int:
        rc = sqlite3_bind_int64(stmt, i, v.intValue());
        break;
      case Kind::Float:
        rc = sqlite3_bind_double(stmt, i, v.floatValue());
        break;
      case Kind::String:
        rc = sqlite3_bind_text64(stmt, i, v.str().data(), v.str().size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
        break;
      case Kind::Bytes: {
        // Copied: the buffer is mutable and shared.
        const auto& data = v.bytes()->data();
        rc = sqlite3_bind_blob64(stmt, i, data.data(), data.size(), SQLITE_TRANSIENT);
        break;
      }
      default:
        throw Error("Cannot bind a value of kind " + std::string(kindName(v.kind())) +
                    " to parameter " + std::to_string(i));
    }
    if (rc != SQLITE_OK) throw Error(connection.errorMessage());
  }
}

void Result::readNames(sqlite3_stmt* stmt) {
  // Named once per statement: every row copies this empty row and fills its values by
  // position. Columns of the same name share one field; the last of them gives its value.
  shape_ = std::make_shared<Record>();
  fieldOf_.resize(static_cast<size_t>(nfields_));
  for (int i = 0; i < nfields_; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    std::string_view key = name ? name : "";
    uint32_t at = 0;
    for (const auto& field : *shape_) {
      if (field.first == key) break;
      ++at;
    }
    if (at == shape_->size()) shape_->set(key, Value());
    fieldOf_[static_cast<size_t>(i)] = at;
  }
}

void Result::store(sqlite3_stmt* stmt) {
  for (int i = 0; i < nfields_; ++i) {
    Cell cell;
    cell.type = static_cast<uint8_t>(sqlite3_column_type(stmt, i));
    switch (cell.type) {
      case SQLITE_INTEGER:
        cell.i = sqlite3_column_int64(stmt, i);
        break;
      case SQLITE_FLOAT:
        cell.d = sqlite3_column_double(stmt, i);
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const void* data = cell.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, i))
                                                    : sqlite3_column_blob(stmt, i);
        auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
        cell.offset = bytes_.size();
        cell.size = static_cast<uint32_t>(size);
        if (size) bytes_.append(static_cast<const char*>(data), size);
        break;
      }
      default:
        cell.type = SQLITE_NULL;
        cell.i = 0;
        break;
    }
    cells_.push_back(cell);
  }
}

Value Result::valueOf(const Cell& cell) const {
  switch (cell.type) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(cell.i);
    case SQLITE_FLOAT:
      return cell.d;
    case SQLITE_TEXT:
      return Value(std::string_view(bytes_.data() + cell.offset, cell.size));
    case SQLITE_BLOB: {
      auto data = reinterpret_cast<const uint8_t*>(bytes_.data() + cell.offset);
      return std::make_shared<Bytes>(std::vector<uint8_t>(data, data + cell.size));
    }
    default:
      return {};
  }
}

Value Result::next() {
  if (released_) throw Error("Result released");
  if (read_ >= rows_) {
    drop();
    return {};
  }
  // The record of the previous row is filled again when nobody kept it: the usual reader
  // turns each row into a table of its own (a Lua table, say) and lets the record go, and then
  // a whole result costs one record. A kept row is left alone, and the next one is new.
  if (!row_ || row_.use_count() != 1) row_ = std::make_shared<Record>(*shape_);
  const Cell* cells = cells_.data() + read_ * nfields_;
  // The record has the shape's fields in the shape's order; only their values are set here.
  auto fields = row_->begin();
  for (int i = 0; i < nfields_; ++i) {
    const_cast<Value&>((fields + fieldOf_[static_cast<size_t>(i)])->second) = valueOf(cells[i]);
  }
  ++read_;
  return row_;
}

Value Result::get(int64_t n) const {
  if (n < 0 || n >= nfields_) throw Error("Column index out of range: " + std::to_string(n));
  // Before the first `next` the first row counts as read: a count is read this way.
  if (!cells_.empty()) {
    int64_t row = read_ ? read_ - 1 : 0;
    return valueOf(cells_[static_cast<size_t>(row * nfields_ + n)]);
  }
  if (last_.empty()) throw Error("No row has been read");
  return last_[static_cast<size_t>(n)];
}

void Result::drop() {
  if (cells_.empty()) return;
  if (read_ > 0) {
    last_.clear();
    const Cell* cells = cells_.data() + (read_ - 1) * nfields_;
    for (int i = 0; i < nfields_; ++i) last_.push_back(valueOf(cells[i]));
  }
  std::vector<Cell>().swap(cells_);
  std::string().swap(bytes_);
  row_.reset();
}

void Result::release() noexcept {
  released_ = true;
  std::vector<Cell>().swap(cells_);
  std::string().swap(bytes_);
  last_.clear();
  shape_.reset();
  row_.reset();
}

}  // namespace brindle::sqlite3
