#include "lua_api/LuaWeb.h"

#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaWeb::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaWeb>("LuaWeb").build();
  return info;
}

RecordPtr LuaWeb::getDeclaration(const RecordPtr&) {
  return Record::make();
}

}  // namespace brindle::api
