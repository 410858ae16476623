#include "lua_api/LuaSQLight.h"

#include <memory>

#include "core/ClassBuilder.h"
#include "core/Convert.h"
#include "host/InstanceRecord.h"
#include "lua_api/LuaSqliteConnection.h"

namespace brindle::api {

namespace {

// The instance record owns the Lua state that holds the module's functions, and lists the
// connections that hold the close hook: both keep the record weakly.
using InstanceRef = std::weak_ptr<Record>;

ArrayPtr openedConnections(const RecordPtr& instance) {
  ArrayPtr list = instance->get(hlua::InstanceRecord::OPENED_CONNECTIONS).array();
  if (!list) {
    list = Array::make();
    instance->set(hlua::InstanceRecord::OPENED_CONNECTIONS, list);
  }
  return list;
}

FunctionPtr unlistOnClose(const InstanceRef& owner) {
  return fn([owner](const Value& connection) {
    if (connection.isNull()) return;
    auto instance = owner.lock();
    if (!instance) return;
    if (auto list = instance->get(hlua::InstanceRecord::OPENED_CONNECTIONS).array()) list->remove(connection);
  });
}

std::shared_ptr<LuaSqliteConnection> open(const InstanceRef& owner, const Value& fileName) {
  // A missing name would open SQLite's private temporary database, which is never what a
  // script that forgot its argument meant.
  if (fileName.isNull()) throw Error("Database file name expected, got null");
  auto instance = owner.lock();
  if (!instance) throw Error("The Lua instance has ended");
  auto connection = std::make_shared<LuaSqliteConnection>(Conv<std::string>::from(fileName));
  openedConnections(instance)->push(connection);
  connection->onCloseConnection = unlistOnClose(owner);
  return connection;
}

}  // namespace

const ClassInfo& LuaSQLight::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<LuaSQLight>("LuaSQLight")
      .staticMethod("getDeclaration", [](RecordPtr instance) {
        return LuaSQLight::getDeclaration(instance);
      })
      .build();
  // clang-format on
  return info;
}

RecordPtr LuaSQLight::getDeclaration(const RecordPtr& instance) {
  InstanceRef owner = instance;
  return Record::make({
      {"Connection",
       Record::make({
           {"new", fn([owner](const Value& fileName) { return open(owner, fileName); })},
           {"_", &LuaSqliteConnection::staticClassInfo()},
       })},
  });
}

}  // namespace brindle::api
