#pragma once

#include <memory>
#include <string>

#include "core/Bytes.h"
#include "core/Object.h"

struct sqlite3_blob;

namespace brindle::sqlite3 {

class Connection;

// The handle that sqlite_blob_open answers: incremental access to one blob value.
class Blob : public Object {
  BRINDLE_OBJECT
 public:
  Blob(std::shared_ptr<Connection> connection, const std::string& table, const std::string& column,
       int64_t row);
  ~Blob() override;
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  const std::shared_ptr<Connection>& connection() const noexcept { return connection_; }
  int64_t size() const;
  // `len` bytes between the buffer at `pos` and the blob at `offset`.
  void read(Bytes& buffer, int64_t pos, int64_t len, int64_t offset);
  void write(const Bytes& buffer, int64_t pos, int64_t len, int64_t offset);
  void close() noexcept;
  // Closes the SQLite handle on behalf of the connection, which holds the lock.
  void detach() noexcept;

 private:
  sqlite3_blob* handle() const;
  void checkRange(const Bytes& buffer, int64_t pos, int64_t len, int64_t offset) const;

  std::shared_ptr<Connection> connection_;
  sqlite3_blob* blob_ = nullptr;
};

}  // namespace brindle::sqlite3
