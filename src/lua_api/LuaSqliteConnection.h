#pragma once

#include <string>

#include "core/Function.h"
#include "project/SqliteConnection.h"

namespace brindle::api {

// A database that a script opened through `Lib.SQLight`. It is a plain SqliteConnection whose
// close also tells a hook, through which the module keeps the instance's list of open
// connections current.
class LuaSqliteConnection : public SqliteConnection {
  BRINDLE_OBJECT
 public:
  explicit LuaSqliteConnection(const std::string& fileName);

  // The base close, then the hook with this connection. When the base close fails the hook is
  // not told: the connection is still open as far as its owner knows.
  void close() override;

  // Reached by name as `__onCloseConnection`: called after every close, also a repeated one.
  FunctionPtr onCloseConnection;
};

}  // namespace brindle::api
