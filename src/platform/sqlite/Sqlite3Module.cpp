/*
 * Lets scripts use SQLite through plain functions that take an argument list. Each function checks
 * and converts its arguments, then forwards to a Connection, Result or Blob, whose shared pointer
 * is the handle the script holds. The small helpers at the top turn bad arguments into errors
 * before a handle is used. All functions sit in an unnamed namespace, so the table in
 * registerSqlite3Module is the only way to reach them.
 */
#include "platform/sqlite/Sqlite3Module.h"

#include <sqlite3.h>

#include "core/Convert.h"
#include "platform/NativeModules.h"
#include "platform/sqlite/Blob.h"
#include "platform/sqlite/Connection.h"
#include "platform/sqlite/Result.h"

namespace brindle::sqlite3 {

namespace {

using ConnectionPtr = std::shared_ptr<Connection>;
using ResultPtr = std::shared_ptr<Result>;
using BlobPtr = std::shared_ptr<Blob>;

// Turns an empty handle into an error that names the expected class, so callers can dereference
// the answer without a check.
template <class T>
std::shared_ptr<T> handle(Args a, size_t index) {
  auto h = arg<std::shared_ptr<T>>(a, index);
  if (!h) throw Error(T::staticClassInfo().name() + " expected, got null");
  return h;
}

// The result handle at `index`, without taking a reference: the result primitives run for
// every row and every column read, and the caller's argument keeps the handle alive.
Result& result(Args a, size_t index = 0) {
  // A missing argument is read as null and so ends in the "got null" error below.
  const Value& v = index < a.size() ? a[index] : nullValue();
  if (v.isObject()) {
    auto* object = static_cast<Object*>(const_cast<void*>(v.identity()));
    // Comparing the address of the class info is an exact type test. It is enough here because
    // Result is final, so no subclass has to be accepted.
    if (&object->classInfo() == &Result::staticClassInfo()) return *static_cast<Result*>(object);
  }
  if (v.isNull()) throw Error(Result::staticClassInfo().name() + " expected, got null");
  // No return follows, so this relies on throwConversion throwing.
  throwConversion(Result::staticClassInfo().name().c_str(), v);
}

// Takes strings only: a number is refused, not converted. `what` opens the message, as in "SQL
// text expected, got ...".
std::string text(Args a, size_t index, const char* what) {
  const Value& v = index < a.size() ? a[index] : nullValue();
  if (!v.isString()) throw Error(std::string(what) + " expected, got " + kindName(v.kind()));
  return v.str();
}

// Expects the connection at index 0 and the blob at index 1, and refuses a blob that was opened on
// another connection.
BlobPtr blobOf(Args a) {
  auto blob = handle<Blob>(a, 1);
  if (blob->connection() != handle<Connection>(a, 0)) {
    throw Error("Blob does not belong to this connection");
  }
  return blob;
}

BytesPtr buffer(Args a) {
  auto bytes = arg<BytesPtr>(a, 2);
  if (!bytes) throw Error("Byte buffer expected, got null");
  return bytes;
}

Value connect(Args a) {
  return std::make_shared<Connection>(text(a, 0, "Database file name"));
}

Value closeConnection(Args a) {
  handle<Connection>(a, 0)->close();
  return {};
}

Value request(Args a) {
  return std::make_shared<Result>(handle<Connection>(a, 0), text(a, 1, "SQL text"),
                                  arg<ArrayPtr>(a, 2));
}

Value lastInsertId(Args a) {
  auto c = handle<Connection>(a, 0);
  // Code that takes the same mutex cannot run between fetching the database pointer and reading
  // the row id from it.
  std::lock_guard lock(c->mutex());
  return static_cast<int64_t>(sqlite3_last_insert_rowid(c->db()));
}

Value resultNext(Args a) {
  return result(a).next();
}
Value resultLength(Args a) {
  return result(a).length();
}
Value resultNfields(Args a) {
  return result(a).nfields();
}
Value resultGet(Args a) {
  return result(a).get(arg<int64_t>(a, 1));
}
Value resultGetInt(Args a) {
  return result(a).get(arg<int64_t>(a, 1)).toInt();
}
Value resultGetFloat(Args a) {
  return result(a).get(arg<int64_t>(a, 1)).toFloat();
}

Value releaseResult(Args a) {
  result(a).release();
  return {};
}

Value blobOpen(Args a) {
  return std::make_shared<Blob>(handle<Connection>(a, 0), text(a, 1, "Table name"),
                                text(a, 2, "Column name"), arg<int64_t>(a, 3));
}

// Takes the blob at index 0, unlike blobClose, blobRead and blobWrite, which expect the connection
// before it.
Value blobSize(Args a) {
  return handle<Blob>(a, 0)->size();
}

Value blobClose(Args a) {
  blobOf(a)->close();
  return {};
}

// The variable primitives take their arguments either as they come or packed in one array.
template <Value (*F)(Args)>
Value unpacked(Args a) {
  // A call with the one argument [c, b, bytes, 0, 0, 16] runs F as if those six values had been
  // passed one by one.
  if (a.size() == 1 && a[0].isArray()) return F(a[0].array()->args());
  return F(a);
}

Value blobRead(Args a) {
  // The temporary pointers from blobOf and buffer live until the end of the statement, which keeps
  // both objects alive during the call.
  blobOf(a)->read(*buffer(a), arg<int64_t>(a, 3), arg<int64_t>(a, 4), arg<int64_t>(a, 5));
  return {};
}

Value blobWrite(Args a) {
  blobOf(a)->write(*buffer(a), arg<int64_t>(a, 3), arg<int64_t>(a, 4), arg<int64_t>(a, 5));
  return {};
}

}  // namespace

void registerSqlite3Module() {
  struct Primitive {
    const char* name;
    int argCount;
    Value (*fn)(Args);
  };
  // argCount has to cover the highest index a function reads: blobOpen reads index 3, so it is
  // registered with 4.
  static const Primitive primitives[] = {
      {"sqlite_connect", 1, connect},
      {"sqlite_close", 1, closeConnection},
      {"sqlite_request", 3, request},
      {"sqlite_last_insert_id", 1, lastInsertId},
      {"sqlite_result_next", 1, resultNext},
      {"sqlite_result_get_length", 1, resultLength},
      {"sqlite_result_get_nfields", 1, resultNfields},
      {"sqlite_result_get", 2, resultGet},
      {"sqlite_result_get_int", 2, resultGetInt},
      {"sqlite_result_get_float", 2, resultGetFloat},
      {"sqlite_release_result", 1, releaseResult},
      {"sqlite_blob_open", 4, blobOpen},
      {"sqlite_blob_size", 1, blobSize},
      {"sqlite_blob_close", 2, blobClose},
      {"sqlite_blob_read", kVariableArgs, unpacked<blobRead>},
      {"sqlite_blob_write", kVariableArgs, unpacked<blobWrite>},
  };
  for (const Primitive& p : primitives) {
    NativeModules::add("sqlite3", p.name, p.argCount, makeFunction(p.fn));
  }
}

}  // namespace brindle::sqlite3
