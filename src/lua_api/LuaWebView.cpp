#include "lua_api/LuaWebView.h"

#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaWebView::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaWebView>("LuaWebView").build();
  return info;
}

RecordPtr LuaWebView::getDeclaration() {
  return Record::make();
}

}  // namespace brindle::api
