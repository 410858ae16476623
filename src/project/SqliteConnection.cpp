/*
 * Runs SQL on one SQLite handle and tracks what is still open on it. Statements go through
 * query(), which wraps the glue's answer in a result set; the transaction methods reach it by way
 * of run(). The lists of open items are guarded by listMutex_, and close() shuts whatever they
 * still hold before the handle itself.
 */
#include "project/SqliteConnection.h"

#include "core/ClassBuilder.h"
#include "project/Sqlite.h"
#include "project/SqliteBlob.h"
#include "project/SqliteResultSet.h"

namespace brindle {

const ClassInfo& SqliteConnection::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<SqliteConnection>("SqliteConnection")
      .base<Connection>()
      .constructor<std::string>()
      .property("c", [](SqliteConnection& s) { return s.c; })
      .property("blobs", [](SqliteConnection& s) { return s.blobs; })
      .property("requests", [](SqliteConnection& s) { return s.requests; })
      .method("blobOpen", &SqliteConnection::blobOpen)
      .build();
  // clang-format on
  return info;
}

SqliteConnection::SqliteConnection(const std::string& file)
    : blobs(Array::make()), requests(Array::make()) {
  // The lists exist before the handle: a failed open leaves a consistent, empty object.
  const Value args[] = {file};
  c = Sqlite::primitives().connect->call(args);
}

std::shared_ptr<ResultSet> SqliteConnection::request(const std::string& sql,
                                                     const ArrayPtr& params) {
  return query(sql, params);
}

// Answers the concrete type because run() needs its close(), which ResultSet does not declare.
std::shared_ptr<SqliteResultSet> SqliteConnection::query(const std::string& sql,
                                                         const ArrayPtr& params) {
  Value handle;
  try {
    const Value args[] = {c, sql, params};
    handle = Sqlite::primitives().request->call(args);
  } catch (const Error& e) {
    // Only a plain string error gets the SQL added: "no such table: t" becomes "Error while
    // executing SELECT * FROM t (no such table: t)". Other error values pass through unchanged.
    if (!e.value().isString()) throw;
    throw Error("Error while executing " + sql + " (" + e.value().str() + ")");
  }
  return SqliteResultSet::create(std::static_pointer_cast<SqliteConnection>(shared_from_this()),
                                 handle);
}

void SqliteConnection::close() {
  std::vector<Value> results, openBlobs;
  {
    // The lock ends with this block because a blob's close() calls unlist(), which takes
    // listMutex_ itself.
    std::lock_guard lock(listMutex_);
    if (closed_) return;
    // The lists are taken over whole before their entries close: each close would otherwise
    // search and shift the whole list, and a connection may hold many thousands of results.
    results = std::move(requests->items());
    requests->clear();
    openBlobs = std::move(blobs->items());
    blobs->clear();
  }
  for (const Value& v : results) {
    if (auto rs = v.as<SqliteResultSet>()) rs->close();
  }
  // Blobs close before the handle does, since blobClose is passed that handle too.
  for (const Value& v : openBlobs) {
    if (auto blob = v.as<SqliteBlob>()) blob->close();
  }
  const Value args[] = {c};
  Sqlite::primitives().close->call(args);
  std::lock_guard lock(listMutex_);
  // Set only once the glue's close has returned, so after an error there a later close() tries
  // again.
  closed_ = true;
}

void SqliteConnection::list(const ArrayPtr& of, Value item) {
  std::lock_guard lock(listMutex_);
  of->push(std::move(item));
}

void SqliteConnection::unlist(const ArrayPtr& of, const Value& item) {
  std::lock_guard lock(listMutex_);
  of->remove(item);
}

// Doubles single quotes, as SQL literals require: O'Brien becomes O''Brien. The enclosing quotes
// come from quote().
std::string SqliteConnection::escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out;
}

std::string SqliteConnection::quote(const std::string& s) {
  std::string out = escape(s);
  out.insert(out.begin(), '\'');
  out.push_back('\'');
  return out;
}

// Appends the value as an SQL literal: 42 stays bare, true becomes 1, and the string it's becomes
// 'it''s'. Whatever is not an integer, null or boolean goes in as quoted text.
void SqliteConnection::addValue(std::string& buffer, const Value& value) {
  if (value.isInt() || value.isNull()) {
    buffer += value.toString();
  } else if (value.isBool()) {
    buffer += value.boolValue() ? "1" : "0";
  } else {
    buffer += quote(value.toString());
  }
}

int64_t SqliteConnection::lastInsertId() {
  const Value args[] = {c};
  return Sqlite::primitives().lastInsertId->call(args).toInt();
}

std::string SqliteConnection::dbName() {
  return "SQLite";
}

void SqliteConnection::startTransaction() {
  run("BEGIN TRANSACTION");
}

// The next transaction begins at once, so the connection stays inside one. SQLite refuses a BEGIN
// within a transaction, so startTransaction() must not follow a commit() or rollback().
void SqliteConnection::commit() {
  run("COMMIT");
  run("BEGIN TRANSACTION");
}

void SqliteConnection::rollback() {
  run("ROLLBACK");
  run("BEGIN TRANSACTION");
}

void SqliteConnection::run(const std::string& sql) {
  query(sql)->close();
}

std::shared_ptr<SqliteBlob> SqliteConnection::blobOpen(const std::string& table,
                                                       const std::string& column, int64_t row) {
  return SqliteBlob::open(std::static_pointer_cast<SqliteConnection>(shared_from_this()), table,
                          column, row);
}

}  // namespace brindle
