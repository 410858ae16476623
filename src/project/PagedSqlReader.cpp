/*
 * Runs a query as one count request followed by LIMIT and OFFSET requests, and passes the rows to
 * callbacks. The SQL text is wrapped as a subquery and extended at its end, so it must not end in
 * a semicolon or a LIMIT of its own. An error from a request or a callback ends the reading and
 * leaves onComplete uncalled.
 */
#include "project/PagedSqlReader.h"

#include <cmath>
#include <string>

#include "core/Array.h"
#include "core/Error.h"
#include "project/Connection.h"
#include "project/ResultSet.h"
#include "project/SqliteResultSet.h"

namespace brindle {

namespace {

// Reads the rows of one request and closes it before anyone sees them: a caller may change
// the tables they come from while it handles the rows.
ArrayPtr readAll(Connection& connection, const std::string& sql, const ArrayPtr& params) {
  auto result = connection.request(sql, params);
  // For any other kind of result the cast gives null and the explicit close is skipped.
  auto rs = std::dynamic_pointer_cast<SqliteResultSet>(result);
  try {
    ArrayPtr rows = result->results();
    if (rs) rs->close();
    return rows;
  } catch (...) {
    if (rs) rs->close();
    throw;
  }
}

int64_t readCount(Connection& connection, const std::string& sql, const ArrayPtr& params) {
  auto result = connection.request(sql, params);
  auto rs = std::dynamic_pointer_cast<SqliteResultSet>(result);
  try {
    int64_t count = result->getIntResult(0);
    if (rs) rs->close();
    return count;
  } catch (...) {
    if (rs) rs->close();
    throw;
  }
}

}  // namespace

void PagedSqlReader::read(const std::shared_ptr<Connection>& connection, double pageSize,
                          const std::string& sql, const CountCallback& onCount,
                          const RowCallback& onRow, const CountCallback& onComplete,
                          const ArrayPtr& params) {
  if (!connection) throw Error("No connection to read from");
  int64_t count = readCount(*connection, "SELECT count(*) as Cnt FROM (" + sql + ")", params);
  if (onCount) onCount(count);
  double size = static_cast<double>(count) < pageSize ? static_cast<double>(count) : pageSize;
  // Rounds to the nearest whole page: 2.5 becomes 3, while 0.4 becomes 0 and is refused if there
  // are rows.
  auto page = static_cast<int64_t>(std::floor(size + 0.5));
  if (count > 0 && page < 1) throw Error("Invalid page size: " + Value(pageSize).toString());
  int64_t offset = 0;
  // `count` holds the rows still expected. Five rows in pages of 2 are read at offsets 0, 2 and 4,
  // leaving 3, 1 and 0.
  while (count > 0) {
    ArrayPtr rows = readAll(
        *connection, sql + " LIMIT " + std::to_string(page) + " OFFSET " + std::to_string(offset),
        params);
    auto n = static_cast<int64_t>(rows->size());
    // Rows deleted since the count: there is nothing more to read.
    if (n == 0) break;
    offset += n;
    if (onRow) {
      for (const Value& row : *rows) onRow(row);
    }
    count -= n;
  }
  if (onComplete) onComplete(offset);
}

}  // namespace brindle
