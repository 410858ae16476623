/*
 * Hands the WebView class to scripts as a static entry, whose record has no `new`, only the class
 * itself.
 */
#include "lua_api/LuaWebView.h"

#include "core/ClassBuilder.h"
#include "lua_api/ModuleEntries.h"
#include "lua_api/WebView.h"

namespace brindle::api {

const ClassInfo& LuaWebView::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaWebView>("LuaWebView").build();
  return info;
}

RecordPtr LuaWebView::getDeclaration() { return staticEntry(WebView::staticClassInfo()); }

}  // namespace brindle::api
