#pragma once

#include <memory>
#include <string>

#include "core/Bytes.h"
#include "core/Object.h"

namespace brindle {

class SqliteConnection;

// Incremental reading and writing of one blob value, listed in its connection while open.
class SqliteBlob : public Object {
  BRINDLE_OBJECT
 public:
  // Opens the blob of `column` in the row `row` of `table` and lists it in the connection.
  static std::shared_ptr<SqliteBlob> open(std::shared_ptr<SqliteConnection> connection,
                                          const std::string& table, const std::string& column,
                                          int64_t row);
  explicit SqliteBlob(std::shared_ptr<SqliteConnection> connection);

  int64_t size();
  // `len` bytes between `buffer` at `pos` and the blob at `offset`.
  void read(const BytesPtr& buffer, int64_t pos, int64_t len, int64_t offset);
  void write(const BytesPtr& buffer, int64_t pos, int64_t len, int64_t offset);
  // A second call does nothing.
  void close();

  Value b;  // the glue's blob handle; null once closed
  std::shared_ptr<SqliteConnection> connection;
  Value c;  // the connection's handle, copied when the blob was opened

 private:
  void checkOpen() const;
};

}  // namespace brindle
