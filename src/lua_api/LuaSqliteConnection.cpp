#include "lua_api/LuaSqliteConnection.h"

#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaSqliteConnection::staticClassInfo() {
  // No constructor by name: a connection made past `Lib.SQLight.Connection.new` would belong to
  // no instance, and nothing would close it.
  // clang-format off
  static const ClassInfo info = ClassBuilder<LuaSqliteConnection>("LuaSqliteConnection")
      .base<SqliteConnection>()
      .field("__onCloseConnection", &LuaSqliteConnection::onCloseConnection)
      .build();
  // clang-format on
  return info;
}

LuaSqliteConnection::LuaSqliteConnection(const std::string& fileName)
    : SqliteConnection(fileName) {}

void LuaSqliteConnection::close() {
  SqliteConnection::close();
  // Held for the call: the hook may replace itself.
  FunctionPtr hook = onCloseConnection;
  if (!hook) return;
  const Value self[] = {Value(shared_from_this())};
  hook->call(self);
}

}  // namespace brindle::api
