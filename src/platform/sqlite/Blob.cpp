/*
 * Gives byte-range access to one stored blob through SQLite's incremental I/O. A read or write
 * takes the connection's lock, fetches the handle, checks the range and only then calls SQLite.
 * The connection keeps a raw pointer to each open blob, so either side may close first.
 */
#include "platform/sqlite/Blob.h"

#include <sqlite3.h>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/sqlite/Connection.h"

namespace brindle::sqlite3 {

const ClassInfo& Blob::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<Blob>("sqlite3.Blob").build();
  // clang-format on
  return info;
}

Blob::Blob(std::shared_ptr<Connection> connection, const std::string& table,
           const std::string& column, int64_t row)
    : connection_(std::move(connection)) {
  std::lock_guard lock(connection_->mutex());
  ::sqlite3* db = connection_->db();
  int rc = sqlite3_blob_open(db, "main", table.c_str(), column.c_str(), row, 1, &blob_);
  if (rc == SQLITE_READONLY) {
    // A database the process may not write can still be read blob by blob.
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    rc = sqlite3_blob_open(db, "main", table.c_str(), column.c_str(), row, 0, &blob_);
  }
  if (rc != SQLITE_OK) {
    // The message is copied before the close below, since a later SQLite call may replace it.
    std::string message = connection_->errorMessage();
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    throw Error(message);
  }
  // Registered only on success: a throwing constructor runs no destructor, so nothing would remove
  // the pointer.
  connection_->addBlob(this);
}

Blob::~Blob() {
  close();
}

sqlite3_blob* Blob::handle() const {
  // Tested first because closing the connection also nulls `blob_`, and the message should name
  // the real cause.
  if (!connection_->isOpen()) throw Error("Database connection closed");
  if (!blob_) throw Error("Blob closed");
  return blob_;
}

int64_t Blob::size() const {
  std::lock_guard lock(connection_->mutex());
  return sqlite3_blob_bytes(handle());
}

void Blob::checkRange(const Bytes& buffer, int64_t pos, int64_t len, int64_t offset) const {
  int64_t size = sqlite3_blob_bytes(blob_);
  auto length = static_cast<int64_t>(buffer.length());
  // Subtracting avoids the overflow `offset + len` could hit. With size 10 and len 4, offset 6
  // passes and 7 throws. Passing also means `len` and `offset` fit the int casts in the callers.
  if (pos < 0 || len < 0 || offset < 0 || len > size || offset > size - len || pos > length ||
      len > length - pos) {
    throw Error("Blob access out of range: " + std::to_string(len) + " bytes at " +
                std::to_string(offset) + " of " + std::to_string(size) + ", buffer position " +
                std::to_string(pos) + " of " + std::to_string(buffer.length()));
  }
}

void Blob::read(Bytes& buffer, int64_t pos, int64_t len, int64_t offset) {
  std::lock_guard lock(connection_->mutex());
  sqlite3_blob* blob = handle();
  checkRange(buffer, pos, len, offset);
  if (len == 0) return;
  if (sqlite3_blob_read(blob, buffer.data().data() + pos, static_cast<int>(len),
                        static_cast<int>(offset)) != SQLITE_OK) {
    throw Error(connection_->errorMessage());
  }
}

void Blob::write(const Bytes& buffer, int64_t pos, int64_t len, int64_t offset) {
  std::lock_guard lock(connection_->mutex());
  sqlite3_blob* blob = handle();
  checkRange(buffer, pos, len, offset);
  if (len == 0) return;
  // A blob opened by the read-only fallback fails here, and the error is thrown.
  if (sqlite3_blob_write(blob, buffer.data().data() + pos, static_cast<int>(len),
                         static_cast<int>(offset)) != SQLITE_OK) {
    throw Error(connection_->errorMessage());
  }
}

void Blob::close() noexcept {
  std::lock_guard lock(connection_->mutex());
  if (!blob_) return;
  connection_->removeBlob(this);
  detach();
}

// Takes no lock and leaves the connection's set alone, because the closing connection holds the
// mutex and is iterating that set.
void Blob::detach() noexcept {
  if (blob_) sqlite3_blob_close(blob_);
  blob_ = nullptr;
}

}  // namespace brindle::sqlite3
