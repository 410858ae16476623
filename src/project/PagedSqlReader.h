#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Value.h"

namespace brindle {

class Connection;

// Reads the rows of a query a page at a time, so that no request holds more than a page of
// rows. Static only.
class PagedSqlReader {
 public:
  using CountCallback = std::function<void(int64_t)>;
  using RowCallback = std::function<void(const Value&)>;

  // Reads the rows of `sql` in pages of `pageSize`: counts them (onCount), hands out each row
  // in order (onRow), then the number delivered (onComplete). `params` are bound to every
  // request. Reading ends early when a page comes back empty (rows deleted since the count).
  static void read(const std::shared_ptr<Connection>& connection, double pageSize,
                   const std::string& sql, const CountCallback& onCount, const RowCallback& onRow,
                   const CountCallback& onComplete, const ArrayPtr& params = nullptr);
};

}  // namespace brindle
