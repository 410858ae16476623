#include "lua_api/LuaAway3D.h"

#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaAway3D::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaAway3D>("LuaAway3D").build();
  return info;
}

RecordPtr LuaAway3D::getDeclaration() {
  return Record::make();
}

}  // namespace brindle::api
