#include "lua_api/LuaSQLight.h"

#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaSQLight::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaSQLight>("LuaSQLight").build();
  return info;
}

RecordPtr LuaSQLight::getDeclaration(const RecordPtr&) {
  return Record::make();
}

}  // namespace brindle::api
