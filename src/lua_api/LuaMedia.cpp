#include "lua_api/LuaMedia.h"

#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaMedia::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaMedia>("LuaMedia").build();
  return info;
}

RecordPtr LuaMedia::getDeclaration(const std::shared_ptr<hlua::LuaManager>&, const RecordPtr&,
                                   const FunctionPtr&) {
  return Record::make();
}

}  // namespace brindle::api
