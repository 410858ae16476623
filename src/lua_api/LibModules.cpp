/*
 * Maps each name under the global `Lib` to a function that builds that module from the instance's
 * context, and connects the subsystems above the host to the teardown and to the frame loop.
 * `install` hands the table to the default globals first, then fills the shared release steps and
 * the HTTP hooks. It has to run on the frame loop's thread, because that thread's id is recorded
 * there.
 */
#include "lua_api/LibModules.h"

#include <thread>

#include "host/LuaManager.h"
#include "lua_api/LuaAway3D.h"
#include "lua_api/LuaMedia.h"
#include "lua_api/LuaMediaAudio.h"
#include "lua_api/LuaMediaVideo.h"
#include "lua_api/LuaOAuth.h"
#include "lua_api/LuaProject.h"
#include "lua_api/LuaReflect.h"
#include "lua_api/LuaSQLight.h"
#include "lua_api/LuaServer.h"
#include "lua_api/LuaSys.h"
#include "lua_api/LuaWeb.h"
#include "lua_api/LuaWebView.h"
#include "lua_api/WebView.h"
#include "platform/display/net/HttpFetch.h"
#include "platform/display/window/Lib.h"
#include "stdlib/net/Http.h"
#include "web/wtri/WebServer.h"

namespace brindle::api {

namespace {

using C = hlua::ModuleContext;

// Each module's getDeclaration takes what it needs of the context.
constexpr hlua::DefaultLuaVars::Module kModules[] = {
    {"Away3D", [](const C&) -> Value { return LuaAway3D::getDeclaration(); }},
    {"Media",
     [](const C& c) -> Value {
       // Media is the one entry that also takes the exit function, which is null outside the main
       // instance.
       return LuaMedia::getDeclaration(c.manager, c.instance, c.exitFunction);
     }},
    {"OAuth", [](const C&) -> Value { return LuaOAuth::getDeclaration(); }},
    {"Project", [](const C&) -> Value { return LuaProject::getDeclaration(); }},
    {"Reflect", [](const C&) -> Value { return LuaReflect::getDeclaration(); }},
    {"SQLight", [](const C& c) -> Value { return LuaSQLight::getDeclaration(c.instance); }},
    {"Sys", [](const C& c) -> Value { return LuaSys::getDeclaration(c.manager, c.instance); }},
    {"Web", [](const C& c) -> Value { return LuaWeb::lazyDeclaration(c.instance); }},
    {"WebServer", [](const C& c) -> Value { return LuaServer::getDeclaration(c.manager); }},
    {"WebView", [](const C&) -> Value { return LuaWebView::getDeclaration(); }},
};

}  // namespace

std::span<const hlua::DefaultLuaVars::Module> LibModules::entries() {
  // The span points into a constexpr array with static storage, so callers may keep it.
  return kModules;
}

void LibModules::install() {
  hlua::DefaultLuaVars::install(entries());
  // The teardown's steps for the web server and the web view.
  auto& steps = hlua::LuaManager::releaseSteps();
  steps.stopAllWebServers = [] { wtri::WebServer::stopAll(); };
  steps.clearWebViewCallbacks = [] { WebView::clearCallbacks(); };
  // Two separate HTTP clients share this one step, so both have to be cancelled here.
  steps.closeUrlLoaders = [] {
    display::HttpFetch::cancelAll();
    net::Http::cancelAll();
  };
  steps.clearHttpProxy = [] { net::Http::setProxy(Value()); };
  // Requests made on the frame loop's thread (this one) run in the background and report
  // between frames.
  net::Http::postToLoop = [](std::function<void()> work) { display::Lib::post(std::move(work)); };
  // The id is captured once, while `install` runs, and each later call compares its own thread
  // with it.
  net::Http::onLoopThread = [loop = std::this_thread::get_id()] { return std::this_thread::get_id() == loop; };
  LuaMediaAudio::install();
  LuaMediaVideo::installReleaseSteps();
  LuaAway3D::install();
}

}  // namespace brindle::api
