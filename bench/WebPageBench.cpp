// What a ".lua" page costs the server's worker: the whole answer of a request for a page that
// writes "hello" (the request parsed, the file found, the page run in a fresh instance, the
// answer written), with the instance made and ended on the worker, and taken from a pool
// whose threads make and end instances beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "host/LuaInstancePool.h"
#include "host/LuaManager.h"
#include "web/HTTPRequest.h"
#include "web/wtri/WebServerClient.h"

namespace {

using namespace brindle;

void answerHello(benchmark::State& state, bool pooled) {
  std::string dir = std::filesystem::temp_directory_path() / ("web-page-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/hello.lua") << "Lib.Web.Response.writeString(\"hello\")\n";
  // A page as a site has it, written a while ago: one written a moment ago is read from the disk
  // at every request, its time being too close to tell a second write from the first.
  std::filesystem::last_write_time(dir + "/hello.lua",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto manager = hlua::LuaManager::create();
  Value managerValue(std::static_pointer_cast<Object>(manager));
  // A client without a socket: the answer is built and thrown away.
  auto client = std::make_shared<wtri::WebServerClient>(nullptr, dir + "/", managerValue);
  std::shared_ptr<hlua::LuaInstancePool> pool;
  if (pooled) {
    pool = std::make_shared<hlua::LuaInstancePool>(manager, 8, static_cast<int>(state.range(0)));
    client->luaPool = Value(std::static_pointer_cast<Object>(pool));
  }
  const std::string text = "GET /hello.lua HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (auto _ : state) {
    auto request = web::HTTPRequest::read(text);
    client->processRequest(request, Value());
  }
  if (pool) pool->close();
  std::filesystem::remove_all(dir);
}

void WebPage_OnTheWorker(benchmark::State& state) { answerHello(state, false); }
void WebPage_Pooled(benchmark::State& state) { answerHello(state, true); }

BENCHMARK(WebPage_OnTheWorker)->UseRealTime();
BENCHMARK(WebPage_Pooled)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

}  // namespace
