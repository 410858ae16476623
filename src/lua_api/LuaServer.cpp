#include "lua_api/LuaServer.h"

#include "core/ClassBuilder.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/Record.h"
#include "core/Thread.h"
#include "host/LuaManager.h"
#include "web/wtri/WebServer.h"

namespace brindle::api {

const ClassInfo& LuaServer::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaServer>("LuaServer").build();
  return info;
}

namespace {

std::string hostOr(const Value& host) { return host.isNull() ? "localhost" : host.toString(); }

// The settings a script may give a new server, checked here so that a wrong one fails the
// script's call rather than the server's thread: the pool of instances for its ".lua" pages.
Value serverOptions(const Value& given) {
  if (given.isNull()) return {};
  // An empty table arrives as an empty array.
  if (auto list = given.array(); list && list->empty()) return {};
  auto options = given.record();
  if (!options) throw Error("WebServer options must be a table");
  auto settings = Record::make();
  for (const char* field : {"luaPoolSize", "luaPoolThreads"}) {
    const Value& v = options->get(field);
    if (v.isNull()) continue;
    double n = v.isNumber() ? v.toFloat() : -1;
    if (n < 0 || n > 256 || n != static_cast<double>(static_cast<int64_t>(n))) {
      throw Error(std::string("WebServer option ") + field + " must be a whole number from 0 to 256");
    }
    settings->set(field, static_cast<int64_t>(n));
  }
  return settings;
}

}  // namespace

RecordPtr LuaServer::getDeclaration(const std::shared_ptr<hlua::LuaManager>& manager) {
  // The functions keep the manager weakly: the manager's instances hold this table.
  std::weak_ptr<hlua::LuaManager> weakManager = manager;
  return Record::make({
      // Each server runs on a thread of its own, for its whole life; the script goes on at once.
      // onComplete is a function of the starting instance: calling it enters that instance's
      // state under the state's lock, and does nothing once the instance has ended.
      {"start", makeFunction([weakManager](Args a) -> Value {
         Value host(hostOr(arg<Value>(a, 0)));
         Value port(arg<int64_t>(a, 1));
         Value root = arg<Value>(a, 2);
         FunctionPtr onComplete = arg<Value>(a, 3).function();
         Value options = serverOptions(arg<Value>(a, 4));
         auto manager = weakManager.lock();
         Value luaManager = manager ? Value(std::static_pointer_cast<Object>(manager)) : Value();
         Thread::create([host, port, root, luaManager, onComplete, options] {
           wtri::WebServer::run(host, port, root, luaManager, onComplete, options);
         });
         return {};
       })},
      {"isStarted", makeFunction([](Args a) -> Value {
         return wtri::WebServer::isStarted(hostOr(arg<Value>(a, 0)), static_cast<int>(arg<int64_t>(a, 1)));
       })},
      {"stop", makeFunction([](Args a) -> Value {
         wtri::WebServer::stop(hostOr(arg<Value>(a, 0)), static_cast<int>(arg<int64_t>(a, 1)));
         return {};
       })},
  });
}

}  // namespace brindle::api
