#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Function.h"
#include "web/sysnet/WebServer.h"

namespace wtri {

// The HTTP server that scripts start: serves a directory tree (its root) and answers every
// connection with a wtri.WebServerClient. A registry of the running servers, under a lock of
// its own, finds them by host and port.
class WebServer : public ::sys::net::WebServer {
  BRINDLE_OBJECT
 public:
  WebServer(std::string host, int port, const std::string& root, brindle::Value luaManager);

  std::string root;
  brindle::Value luaManger;
  brindle::FunctionPtr onProcessRequestComplete;
  // ".lua" pages: how many fresh instances the server keeps prepared for them, and how many
  // threads prepare them (and end used ones) beside the worker. A size of 0 makes and ends
  // each request's instance on the worker. Below 0 (the default), the pool's defaults, which
  // follow the cores the process may use; `start` then shows the values it took.
  int luaPoolSize = -1;
  int luaPoolThreads = -1;

  static std::string name;

  void start() override;

  // Runs a server for its whole life on the calling thread. Null arguments take the
  // defaults: "localhost", 2000, the user's documents folder.
  static void run(const brindle::Value& host, const brindle::Value& port, const brindle::Value& root,
                  const brindle::Value& luaManager, const brindle::FunctionPtr& onProcessRequestComplete);
  // The same, with a record of settings for the new server (`luaPoolSize`, `luaPoolThreads`);
  // a field that is missing or null keeps its default.
  static void run(const brindle::Value& host, const brindle::Value& port, const brindle::Value& root,
                  const brindle::Value& luaManager, const brindle::FunctionPtr& onProcessRequestComplete,
                  const brindle::Value& options);
  static std::shared_ptr<WebServer> getServer(const std::string& host, int port);
  static bool isStarted(const std::string& host, int port);
  static void stop(const std::string& host, int port);
  static void stopAll();
  static void error(const brindle::Value& e);
  // Every registered server, in order of registration.
  static std::vector<std::shared_ptr<WebServer>> servers();

  // The user's documents folder: the desktop's setting, else ~/Documents, else the home folder.
  static std::string documentsDirectory();
  // The root as the server keeps it: trimmed, absolute, ending in a separator.
  static std::string normalizeRoot(const std::string& root);

 private:
  // The instance pool while the server runs with an instance manager, else null.
  brindle::Value luaPool_;
  static std::mutex& registryLock();
  static std::vector<std::shared_ptr<WebServer>>*& registry();
};

using WebServerPtr = std::shared_ptr<WebServer>;

}  // namespace wtri
