/*
 * Reads project assets for scripts as text or as bytes. The table from getDeclaration sends both
 * of its functions through projectFile, which normalises the path, refuses parent segments and
 * puts the asset folder in front; getResource then asks the display framework's asset store.
 */
#include "lua_api/LuaProject.h"

#include "core/ClassBuilder.h"
#include "host/DefaultLuaVars.h"
#include "platform/display/window/Assets.h"
#include "platform/display/media/ByteArray.h"

namespace brindle::api {

namespace {

Value projectFile(const Value& path, bool asText) {
  std::string p = hlua::DefaultLuaVars::normalizePath(path);
  // As for every project path: a ".." segment names nothing (an empty text, no bytes).
  if (hlua::DefaultLuaVars::hasParentSegment(p)) return {};
  // No separator is added here, so the slash has to come from normalizePath: "/a.txt" becomes
  // "assets/project/a.txt".
  return LuaProject::getResource("assets/project" + p, asText);
}

}  // namespace

const ClassInfo& LuaProject::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<LuaProject>("LuaProject")
          .staticMethod("getDeclaration", [] { return LuaProject::getDeclaration(); })
          .staticMethod(
              "getResource",
              [](std::string name, bool asText) { return LuaProject::getResource(name, asText); })
          .build();
  return info;
}

Value LuaProject::getResource(const std::string& name, bool asText) {
  if (asText) return display::Assets::getText(name);
  // Scripts get the display framework's byte array.
  BytesPtr bytes = display::Assets::getBytes(name);
  return bytes ? Value(display::ByteArray::fromBytes(*bytes)) : Value();
}

RecordPtr LuaProject::getDeclaration() {
  return Record::make({
      {"getText", fn([](const Value& path) -> Value {
         // A file that can't be read and a refused path both end as "", while getBytes passes the
         // null on.
         Value text = projectFile(path, true);
         return text.isNull() ? Value("") : text;
       })},
      {"getBytes", fn([](const Value& path) { return projectFile(path, false); })},
  });
}

}  // namespace brindle::api
