#pragma once

#include <memory>
#include <optional>
#include <string>

namespace brindle {

class Connection;

// Runs scripts of SQL statements (schema files, upgrade scripts). A statement ends at a ";"
// outside quoted text, comments and BEGIN/CASE ... END blocks, so a trigger is one statement;
// line comments are cut. Static only.
class SqlScriptRunner {
 public:
  // Runs the script in `source`: the path of a UTF-8 file when `isFile` (the default), else
  // the text itself; inside one transaction unless `useTransaction` is false. A failing
  // statement rolls the transaction back and its error reaches the caller.
  static void run(const std::shared_ptr<Connection>& connection, const std::string& source,
                  std::optional<bool> isFile = std::nullopt,
                  std::optional<bool> useTransaction = std::nullopt);
};

}  // namespace brindle
