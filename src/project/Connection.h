#pragma once

#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle {

class ResultSet;

// A database connection as its users see it.
class Connection : public Object {
  BRINDLE_OBJECT
 public:
  // Runs one statement; `params` are bound in order to its `?` placeholders.
  virtual std::shared_ptr<ResultSet> request(const std::string& sql,
                                             const ArrayPtr& params = nullptr) = 0;
  virtual void close() = 0;
  virtual std::string escape(const std::string& s) = 0;
  virtual std::string quote(const std::string& s) = 0;
  // Appends the SQL literal form of `value` to `buffer`.
  virtual void addValue(std::string& buffer, const Value& value) = 0;
  virtual int64_t lastInsertId() = 0;
  virtual std::string dbName() = 0;
  virtual void startTransaction() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

}  // namespace brindle
