/*
 * Stands in for a database connection in tests that care about which SQL is sent. Statements pass
 * through request, which records, may fail, and then forwards to the target; the other operations
 * do nothing or return fixed values.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.h"
#include "project/Connection.h"
#include "project/ResultSet.h"
#include "project/SqliteConnection.h"

namespace brindle::test {

// A connection that records every statement it is asked to run and hands it on to a real
// database when it has one; a statement containing `failOn` fails.
class RecordingConnection : public Connection {
 public:
  explicit RecordingConnection(std::shared_ptr<SqliteConnection> target = nullptr)
      : target(std::move(target)) {}
  const ClassInfo& classInfo() const override { return Connection::staticClassInfo(); }

  std::shared_ptr<ResultSet> request(const std::string& sql, const ArrayPtr& params) override {
    statements.push_back(sql);
    // The statement is recorded before it can fail, so a failing one appears in the list too.
    if (!failOn.empty() && sql.find(failOn) != std::string::npos) throw Error("failed: " + sql);
    if (afterCount && sql.starts_with("SELECT count(*)")) {
      auto rs = target->request(sql, params);
      // The count is read before afterCount runs, so the callback can change the table behind a
      // total already taken. This path needs a target.
      rs->getIntResult(0);
      afterCount();
      return rs;
    }
    return target ? target->request(sql, params) : nullptr;
  }
  void close() override {}
  std::string escape(const std::string& s) override { return s; }
  std::string quote(const std::string& s) override { return s; }
  void addValue(std::string&, const Value&) override {}
  int64_t lastInsertId() override { return 0; }
  std::string dbName() override { return "Recording"; }
  // Not recorded: SqlScriptRunner's transaction shows up in statements because it sends BEGIN
  // TRANSACTION and COMMIT as requests.
  void startTransaction() override {}
  void commit() override {}
  void rollback() override {}

  std::shared_ptr<SqliteConnection> target;
  std::vector<std::string> statements;
  std::string failOn;
  std::function<void()> afterCount;
};

}  // namespace brindle::test
