/*
 * Registers the builders of the `Lib` tables with DefaultLuaVars while the program's static
 * objects are initialized, so no function here has to be called by name. The builders share one
 * signature (manager, instance record, exit function), and each lambda hands on just the arguments
 * that its module's getDeclaration takes. No table is made here: a module's code runs when its
 * builder is called with an instance.
 */
#include "host/DefaultLuaVars.h"
#include "host/LuaManager.h"
#include "lua_api/LuaAway3D.h"
#include "lua_api/LuaMedia.h"
#include "lua_api/LuaOAuth.h"
#include "lua_api/LuaProject.h"
#include "lua_api/LuaReflect.h"
#include "lua_api/LuaSQLight.h"
#include "lua_api/LuaServer.h"
#include "lua_api/LuaSys.h"
#include "lua_api/LuaWeb.h"
#include "lua_api/LuaWebView.h"

// The entries of the global `Lib`, in the order they are built for every instance.
namespace brindle::api {

namespace {

using hlua::DefaultLuaVars;
using Manager = std::shared_ptr<hlua::LuaManager>;

// The lambda is called on the spot, and its calls run from top to bottom, so moving one changes
// the build order. Nothing refers to this constant by name; a link that takes this file from a
// static library may drop it, and the registrations with it.
const bool installed = [] {
  DefaultLuaVars::addDeclaration("Away3D",
                                 [](const Manager&, const RecordPtr&, const FunctionPtr&) {
                                   return LuaAway3D::getDeclaration();
                                 });
  // Media takes all three arguments: the exit function ends up behind `exit` and `restart` of its
  // System table.
  DefaultLuaVars::addDeclaration("Media",
                                 [](const Manager& m, const RecordPtr& i, const FunctionPtr& exit) {
                                   return LuaMedia::getDeclaration(m, i, exit);
                                 });
  DefaultLuaVars::addDeclaration("OAuth", [](const Manager&, const RecordPtr&, const FunctionPtr&) {
    return LuaOAuth::getDeclaration();
  });
  DefaultLuaVars::addDeclaration("Project",
                                 [](const Manager&, const RecordPtr&, const FunctionPtr&) {
                                   return LuaProject::getDeclaration();
                                 });
  DefaultLuaVars::addDeclaration("Reflect",
                                 [](const Manager&, const RecordPtr&, const FunctionPtr&) {
                                   return LuaReflect::getDeclaration();
                                 });
  DefaultLuaVars::addDeclaration("SQLight",
                                 [](const Manager&, const RecordPtr& i, const FunctionPtr&) {
                                   return LuaSQLight::getDeclaration(i);
                                 });
  DefaultLuaVars::addDeclaration("Sys",
                                 [](const Manager& m, const RecordPtr& i, const FunctionPtr&) {
                                   return LuaSys::getDeclaration(m, i);
                                 });
  DefaultLuaVars::addDeclaration("Web", [](const Manager&, const RecordPtr& i, const FunctionPtr&) {
    return LuaWeb::getDeclaration(i);
  });
  DefaultLuaVars::addDeclaration("WebServer",
                                 [](const Manager& m, const RecordPtr&, const FunctionPtr&) {
                                   return LuaServer::getDeclaration(m);
                                 });
  DefaultLuaVars::addDeclaration("WebView",
                                 [](const Manager&, const RecordPtr&, const FunctionPtr&) {
                                   return LuaWebView::getDeclaration();
                                 });
  // The value carries no result; it gives the constant something to be initialized with.
  return true;
}();

}  // namespace

}  // namespace brindle::api
