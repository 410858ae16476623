#include "lua_api/LuaServer.h"

#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaServer::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaServer>("LuaServer").build();
  return info;
}

RecordPtr LuaServer::getDeclaration(const std::shared_ptr<hlua::LuaManager>&) {
  return Record::make();
}

}  // namespace brindle::api
