#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"
#include "core/Record.h"

struct sqlite3_stmt;

namespace brindle::sqlite3 {

class Connection;

// The handle that sqlite_request answers: one executed statement and its rows. The statement
// runs to its end while the handle is made and goes back to the connection's cache at once,
// so a result holds no statement, no lock and no transaction, whether or not anyone reads or
// releases it: a write is committed (outside a transaction the script opened) by the time the
// request returns. The rows are kept in a compact form (one 16-byte cell per column and the
// bytes of texts and blobs in one buffer) and become records one at a time as they are read.
class Result final : public Object {
  BRINDLE_OBJECT
 public:
  Result(const std::shared_ptr<Connection>& connection, const std::string& sql,
         const ArrayPtr& params);
  ~Result() override;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // The next row as a record, or null when there are no more rows.
  Value next();
  // The rows changed by a statement without result columns; the rows it returned otherwise.
  int64_t length() const noexcept { return nfields_ ? rows_ : changes_; }
  int64_t nfields() const noexcept { return nfields_; }
  // Column `n` of the most recently read row.
  Value get(int64_t n) const;
  void release() noexcept;

 private:
  struct Cell {
    union {
      int64_t i;
      double d;
      size_t offset;  // of a text or blob in bytes_
    };
    uint32_t size = 0;  // bytes of a text or blob
    uint8_t type = 0;   // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
  };

  void run(sqlite3_stmt* stmt, Connection& connection, const ArrayPtr& params);
  void bind(sqlite3_stmt* stmt, Connection& connection, const std::vector<Value>& params);
  void readNames(sqlite3_stmt* stmt);
  void store(sqlite3_stmt* stmt);
  Value valueOf(const Cell& cell) const;
  // Frees the rows once the last one is out, keeping that one for `get`.
  void drop();

  std::vector<Cell> cells_;  // nfields_ per row, row after row
  std::string bytes_;
  RecordPtr shape_;          // a row with every column name and no values, copied for each row
  std::vector<uint32_t> fieldOf_;  // column -> its field in shape_ (columns may share a name)
  int nfields_ = 0;
  int64_t changes_ = 0;
  int64_t rows_ = 0;
  int64_t read_ = 0;        // rows handed out by next()
  bool released_ = false;
  std::vector<Value> last_;  // the row `get` reads once the rows have been dropped
  RecordPtr row_;            // the record of the row handed out last
};

}  // namespace brindle::sqlite3
