/*
 * Runs web servers and keeps a process-wide registry of them, keyed by host and port. run fills in
 * defaults, registers a server and blocks in start until it ends, then takes it off the list.
 * While it runs, each accepted connection gets a client object carrying the document root, the Lua
 * manager and the instance pool, if there is one. stop and stopAll find servers through the
 * registry and shut them down. The registry lock guards the list alone and is not held while a
 * server runs or shuts down.
 */
#include "web/wtri/WebServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Trace.h"
#include "web/wtri/WebServerClient.h"

namespace wtri {

using namespace brindle;
namespace fs = std::filesystem;

std::string WebServer::name = "Lua Server";

const ClassInfo& WebServer::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<WebServer>("wtri.WebServer")
          .base<::sys::net::WebServer>()
          .field("root", &WebServer::root)
          .field("luaManger", &WebServer::luaManger)
          .field("onProcessRequestComplete", &WebServer::onProcessRequestComplete)
          .field("luaPoolSize", &WebServer::luaPoolSize)
          .field("luaPoolThreads", &WebServer::luaPoolThreads)
          .staticField("name", &WebServer::name)
          .staticMethod("isStarted", [](const std::string& host, int port) { return WebServer::isStarted(host, port); })
          .staticMethod("stop", [](const std::string& host, int port) { WebServer::stop(host, port); })
          .staticMethod("stopAll", [] { WebServer::stopAll(); })
          .build();
  return info;
}

// Turns the given root into an absolute, normalized path ending in a separator. With /srv as the
// current directory, " www " is trimmed to "www", becomes "/srv/www" and is returned as
// "/srv/www/". Blank input gives "/", and if the absolute path cannot be formed the trimmed text
// is used.
std::string WebServer::normalizeRoot(const std::string& given) {
  std::string r = given;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!r.empty() && blank(r.front())) r.erase(r.begin());
  while (!r.empty() && blank(r.back())) r.pop_back();
  if (!r.empty()) {
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(r), ec);
    if (!ec) r = full.lexically_normal().string();
  }
  if (r.empty()) return "/";
  char last = r.back();
  if (last != '/' && last != '\\') {
    size_t sep = r.find_last_of("/\\");
    // Repeats the kind of separator the path used last, with a slash when it has none.
    r += sep != std::string::npos && r[sep] == '\\' ? '\\' : '/';
  }
  return r;
}

WebServer::WebServer(std::string host, int port, const std::string& root, Value luaManager)
    : ::sys::net::WebServer(std::move(host), port), root(normalizeRoot(root)), luaManger(std::move(luaManager)) {
  // Reads the pool and the completion callback when a connection arrives, not at construction, so
  // both must be in place before the accept loop begins. shared_from_this needs the server to be
  // owned by a shared_ptr, as the one made in run is.
  clientConnected = makeFunction([this](Args a) -> Value {
    auto socket = arg<Value>(a, 0).as<web::Socket>();
    auto client = std::make_shared<WebServerClient>(socket, this->root, luaManger);
    client->onProcessRequestComplete = onProcessRequestComplete;
    client->luaPool = luaPool_;
    client->serverName = WebServer::name;
    client->server = std::static_pointer_cast<web::ThreadSocketServer>(shared_from_this());
    return Value(client);
  });
}

void WebServer::start() {
  writeStdoutLine("Starting webserver: " + host + ":" + std::to_string(port) + ":" + root);
  // Without a manager, or with a pool size of zero, no pool is made and clients receive a null
  // one.
  if (!luaManger.isNull() && luaPoolSize != 0) {
    const Value a[] = {Value(luaPoolSize), Value(luaPoolThreads)};
    luaPool_ = callMember(luaManger, "createInstancePool", a);
    // Reads the values back from the pool, so the fields show what it reports and not what was
    // asked for.
    luaPoolSize = static_cast<int>(getMember(luaPool_, "size").toInt());
    luaPoolThreads = static_cast<int>(getMember(luaPool_, "threads").toInt());
  }
  // The pool ends with the server: once start returns, the worker takes no more instances.
  struct ClosePool {
    Value& pool;
    // Runs when start returns and also when it throws. Errors are caught here because an exception
    // leaving a destructor during unwinding would terminate the program.
    ~ClosePool() {
      if (pool.isNull()) return;
      try {
        callMember(pool, "close", {});
      } catch (const std::exception& e) {
        error(errorValue(e));
      }
      // The member is a reference, so this empties luaPool_ itself.
      pool = Value();
    }
  } closePool{luaPool_};
  ::sys::net::WebServer::start();
}

std::mutex& WebServer::registryLock() {
  static std::mutex lock;
  return lock;
}

// Gives a reference to the pointer, so that run can create the list on first use; until then it is
// null. Hold registryLock while using it.
std::vector<std::shared_ptr<WebServer>>*& WebServer::registry() {
  static std::vector<std::shared_ptr<WebServer>>* servers = nullptr;
  return servers;
}

// Hands out a copy, so stopAll can shut servers down without the lock, which run needs to remove a
// server that has ended.
std::vector<WebServerPtr> WebServer::servers() {
  std::lock_guard guard(registryLock());
  return registry() ? *registry() : std::vector<WebServerPtr>{};
}

WebServerPtr WebServer::getServer(const std::string& host, int port) {
  std::lock_guard guard(registryLock());
  if (!registry()) return nullptr;
  for (const auto& s : *registry()) {
    if (s->host == host && s->port == port) return s;
  }
  return nullptr;
}

// Tells whether the pair is registered. run registers before it calls start, so this is already
// true while the server is starting.
bool WebServer::isStarted(const std::string& host, int port) { return getServer(host, port) != nullptr; }

void WebServer::stop(const std::string& host, int port) {
  if (auto s = getServer(host, port)) s->shutdown();
}

void WebServer::stopAll() {
  for (const auto& s : servers()) {
    // Caught per server, so one failing shutdown does not keep the rest from being stopped.
    try {
      s->shutdown();
    } catch (const std::exception& e) {
      error(errorValue(e));
    }
  }
}

void WebServer::error(const Value& e) { writeStdoutLine("WebServer error: " + e.toString()); }

// Tries the desktop setting, then Documents under the home directory, then the home directory
// itself. With HOME=/home/u, the line XDG_DOCUMENTS_DIR="$HOME/Docs" loses its quotes and becomes
// /home/u/Docs, which is returned only if it is an existing directory. A missing settings file
// just leaves the loop without lines.
std::string WebServer::documentsDirectory() {
  const char* homeEnv = std::getenv("HOME");
  std::string home = homeEnv && *homeEnv ? homeEnv : "/";
  // The desktop's setting: XDG_DOCUMENTS_DIR in the user's user-dirs file.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path dirs = fs::path(config && *config ? config : home + "/.config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    std::error_code ec;
    if (!value.empty() && fs::is_directory(value, ec)) return value;
  }
  std::error_code ec;
  if (fs::is_directory(home + "/Documents", ec)) return home + "/Documents";
  return home;
}

void WebServer::run(const Value& hostArg, const Value& portArg, const Value& rootArg, const Value& luaManager,
                    const FunctionPtr& onProcessRequestComplete) {
  run(hostArg, portArg, rootArg, luaManager, onProcessRequestComplete, Value());
}

// Blocks the calling thread until the server has ended. Errors thrown by start are printed and not
// passed on.
void WebServer::run(const Value& hostArg, const Value& portArg, const Value& rootArg, const Value& luaManager,
                    const FunctionPtr& onProcessRequestComplete, const Value& options) {
  std::string host = hostArg.isNull() ? "localhost" : hostArg.toString();
  int port = portArg.isNull() ? 2000 : static_cast<int>(portArg.toInt());
  std::string root = rootArg.isNull() ? documentsDirectory() : rootArg.toString();
  std::error_code ec;
  // Only a report: the server is started with the missing root all the same.
  if (!fs::exists(root, ec)) error(Value("Path not found: " + root));
  WebServerPtr server;
  {
    // Held from the search to the push_back, so two simultaneous calls cannot both register the
    // same host and port. The later one returns without starting anything.
    std::lock_guard guard(registryLock());
    if (!registry()) registry() = new std::vector<WebServerPtr>();
    for (const auto& s : *registry()) {
      if (s->host == host && s->port == port) return;
    }
    server = std::make_shared<WebServer>(host, port, root, luaManager);
    server->onProcessRequestComplete = onProcessRequestComplete;
    if (auto settings = options.record()) {
      // Only these two options are read, and a null one leaves the field's default. They must be
      // set before start, which sizes the pool from them.
      for (const char* field : {"luaPoolSize", "luaPoolThreads"}) {
        const Value& v = settings->get(field);
        if (!v.isNull()) setMember(Value(std::static_pointer_cast<Object>(server)), field, v);
      }
    }
    registry()->push_back(server);
  }
  try {
    server->start();
  } catch (const std::exception& e) {
    error(errorValue(e));
  }
  // Reached after a normal end and after a reported failure alike, which frees the host and port
  // for another run.
  std::lock_guard guard(registryLock());
  auto& list = *registry();
  list.erase(std::remove(list.begin(), list.end(), server), list.end());
}

}  // namespace wtri
