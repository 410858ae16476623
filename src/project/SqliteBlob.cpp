/*
 * Reads and writes a database blob piecewise through the glue's primitives. open() fetches the
 * handle and lists the blob in its connection; size, read and write need that handle, and close()
 * gives it up and takes the blob off the list. The connection's own close() also closes blobs
 * still listed.
 */
#include "project/SqliteBlob.h"

#include "core/ClassBuilder.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"

namespace brindle {

const ClassInfo& SqliteBlob::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<SqliteBlob>("SqliteBlob")
      .property("b", [](SqliteBlob& s) { return s.b; })
      .property("connection", [](SqliteBlob& s) { return s.connection; })
      .property("c", [](SqliteBlob& s) { return s.c; })
      .method("size", &SqliteBlob::size)
      .method("read", &SqliteBlob::read)
      .method("write", &SqliteBlob::write)
      .method("close", &SqliteBlob::close)
      .build();
  // clang-format on
  return info;
}

std::shared_ptr<SqliteBlob> SqliteBlob::open(std::shared_ptr<SqliteConnection> connection,
                                             const std::string& table, const std::string& column,
                                             int64_t row) {
  auto blob = std::make_shared<SqliteBlob>(connection);
  const Value args[] = {blob->c, table, column, row};
  // When this raises, the blob is not listed yet, so the connection never holds a half-opened one.
  blob->b = Sqlite::primitives().blobOpen->call(args);
  // A glue that answers no handle instead of failing still gets the blob listed; the
  // connection's close copes with it.
  connection->list(connection->blobs, blob);
  return blob;
}

// c is read through the member because owner has already been moved from; this relies on
// connection being declared before c in the class.
SqliteBlob::SqliteBlob(std::shared_ptr<SqliteConnection> owner)
    : connection(std::move(owner)), c(connection->c) {}

void SqliteBlob::checkOpen() const {
  if (b.isNull()) throw Error("BLOB field not open");
}

int64_t SqliteBlob::size() {
  checkOpen();
  const Value args[] = {b};
  return Sqlite::primitives().blobSize->call(args).toInt();
}

void SqliteBlob::read(const BytesPtr& buffer, int64_t pos, int64_t len, int64_t offset) {
  checkOpen();
  if (!buffer) throw Error("No buffer to read the BLOB field into");
  const Value args[] = {c, b, buffer, pos, len, offset};
  Sqlite::primitives().blobRead->call(args);
}

void SqliteBlob::write(const BytesPtr& buffer, int64_t pos, int64_t len, int64_t offset) {
  checkOpen();
  // A null buffer writes nothing, while read() raises an error for it.
  if (!buffer) return;
  const Value args[] = {c, b, buffer, pos, len, offset};
  Sqlite::primitives().blobWrite->call(args);
}

void SqliteBlob::close() {
  if (b.isNull()) return;
  // b becomes null before the glue is called, so even when blobClose raises, a second close()
  // returns at once.
  Value handle = std::move(b);
  b = Value();
  connection->unlist(connection->blobs, Value(shared_from_this()));
  const Value args[] = {c, handle};
  Sqlite::primitives().blobClose->call(args);
}

}  // namespace brindle
