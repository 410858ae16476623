/*
 * Looks up the glue's SQLite primitives and opens connections that work through them. The first
 * call of primitives() resolves the whole table, which connections and blobs then share. One
 * failed lookup does not stop the others: its error waits until that primitive is called.
 */
#include "project/Sqlite.h"

#include "core/ClassBuilder.h"
#include "platform/NativeModules.h"
#include "project/SqliteConnection.h"

namespace brindle {

namespace {

// The argument count under which the glue registers its primitives that take their arguments
// as one list.
constexpr int kVariableArgs = -1;

FunctionPtr resolve(const char* name, int argCount) {
  try {
    return NativeModules::load("sqlite3", name, argCount);
  } catch (const Error& e) {
    // Copied out because the returned function outlives the caught exception.
    Value error = e.value();
    return makeFunction([error](Args) -> Value { throw Error(error); });
  }
}

}  // namespace

const ClassInfo& Sqlite::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<Sqlite>("Sqlite")
      .staticMethod("open", [](std::string file) { return Sqlite::open(file); })
      .build();
  // clang-format on
  return info;
}

std::shared_ptr<SqliteConnection> Sqlite::open(const std::string& file) {
  // The connection has to be owned by a shared_ptr, as its query() and blobOpen() call
  // shared_from_this().
  return std::make_shared<SqliteConnection>(file);
}

const Sqlite::Primitives& Sqlite::primitives() {
  // The entries fill the fields of Primitives by position and share one type, so a swapped pair
  // would still compile and call the wrong primitive.
  static const Primitives p{
      resolve("sqlite_connect", 1),
      resolve("sqlite_close", 1),
      resolve("sqlite_request", 3),
      resolve("sqlite_last_insert_id", 1),
      resolve("sqlite_result_next", 1),
      resolve("sqlite_result_get_length", 1),
      resolve("sqlite_result_get_nfields", 1),
      resolve("sqlite_result_get", 2),
      resolve("sqlite_result_get_int", 2),
      resolve("sqlite_result_get_float", 2),
      resolve("sqlite_release_result", 1),
      resolve("sqlite_blob_open", 4),
      resolve("sqlite_blob_size", 1),
      resolve("sqlite_blob_close", 2),
      resolve("sqlite_blob_read", kVariableArgs),
      resolve("sqlite_blob_write", kVariableArgs),
  };
  return p;
}

}  // namespace brindle
