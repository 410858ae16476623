#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/Array.h"
#include "project/Connection.h"

namespace brindle {

class SqliteBlob;
class SqliteResultSet;

// A connection to one SQLite database file through the glue module. It keeps the result sets
// and blobs opened on it and closes them when it is closed; they refer back to it, and the
// close breaks that cycle.
class SqliteConnection : public Connection {
  BRINDLE_OBJECT
 public:
  explicit SqliteConnection(const std::string& file);

  std::shared_ptr<ResultSet> request(const std::string& sql,
                                     const ArrayPtr& params = nullptr) final;
  // Closes every open result set and blob, then the database. Subclasses may add to it.
  void close() override;
  std::string escape(const std::string& s) final;
  std::string quote(const std::string& s) final;
  void addValue(std::string& buffer, const Value& value) final;
  int64_t lastInsertId() final;
  std::string dbName() final;
  void startTransaction() final;
  void commit() final;
  void rollback() final;
  std::shared_ptr<SqliteBlob> blobOpen(const std::string& table, const std::string& column,
                                       int64_t row);

  // The typed form of `request`.
  std::shared_ptr<SqliteResultSet> query(const std::string& sql, const ArrayPtr& params = nullptr);

  Value c;            // the glue's connection handle
  ArrayPtr blobs;     // the open SqliteBlob objects
  ArrayPtr requests;  // the open SqliteResultSet objects

  // Entering and leaving `requests` and `blobs`. The lists are guarded: the project database's
  // connection serves the module loader of every instance, on whatever thread each one runs.
  void list(const ArrayPtr& of, Value item);
  void unlist(const ArrayPtr& of, const Value& item);

 private:
  // Runs a statement whose result nobody reads, without leaving it in `requests`.
  void run(const std::string& sql);

  std::mutex listMutex_;
  bool closed_ = false;
};

}  // namespace brindle
