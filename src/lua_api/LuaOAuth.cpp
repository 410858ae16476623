#include "lua_api/LuaOAuth.h"

#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaOAuth::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaOAuth>("LuaOAuth").build();
  return info;
}

RecordPtr LuaOAuth::getDeclaration() {
  return Record::make();
}

}  // namespace brindle::api
