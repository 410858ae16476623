#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"
#include "core/Record.h"

struct sqlite3_stmt;

namespace brindle::sqlite3 {

class Connection;

// The handle that sqlite_request answers: one executed statement and its rows. The statement
// has run its first step when the handle exists; it goes back to the connection's cache as
// soon as its last row is read, so a result that is kept but exhausted holds no statement.
class Result : public Object {
  BRINDLE_OBJECT
 public:
  Result(std::shared_ptr<Connection> connection, std::string sql, const ArrayPtr& params);
  ~Result() override;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // The next row as a record, or null when there are no more rows.
  Value next();
  // The rows changed by a statement without result columns; rows read so far otherwise.
  int64_t length() const noexcept { return nfields_ ? rows_ : changes_; }
  int64_t nfields() const noexcept { return nfields_; }
  // Column `n` of the most recently read row.
  Value get(int64_t n) const;
  void release() noexcept;

 private:
  void start(const ArrayPtr& params);
  void bind(const ArrayPtr& params);
  // Runs one step; true for a row. The lock is held.
  bool step();
  RecordPtr readRow();
  void finish() noexcept;

  std::shared_ptr<Connection> connection_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<Value> bound_;  // keeps bound texts alive while the statement may still step
  std::shared_ptr<const std::vector<std::string>> names_;
  RecordPtr shape_;  // a row with every column and no values, copied for each row
  bool namesUnique_ = true;
  int nfields_ = 0;
  int64_t changes_ = 0;
  int64_t rows_ = 0;
  bool pending_ = false;  // the statement stands on a row that next() has not handed out
  bool released_ = false;
  RecordPtr last_;
  std::vector<Value> lastValues_;  // only when two columns share a name
};

}  // namespace brindle::sqlite3
