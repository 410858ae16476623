#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "web/ThreadSocketServer.h"

namespace test {

// Runs a server's start on a thread of its own; the server listens on 127.0.0.1 on a port the
// system picks. Ends with a shutdown and waits (bounded) for start to return.
template <class S>
class ServerRun {
 public:
  explicit ServerRun(std::shared_ptr<S> server) : server_(std::move(server)) {
    server_->host = "127.0.0.1";
    server_->port = 0;
    finished_ = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([s = server_, done = finished_] {
      try {
        s->start();
      } catch (...) {
      }
      *done = true;
    });
    for (int i = 0; i < 500 && port() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~ServerRun() { stop(); }

  int port() const { return server_->boundPort(); }
  S& server() { return *server_; }

  // True when start returned within the wait.
  bool stop() {
    if (!thread_.joinable()) return true;
    server_->shutdown();
    for (int i = 0; i < 1000 && !*finished_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (*finished_) {
      thread_.join();
      return true;
    }
    thread_.detach();
    return false;
  }

 private:
  std::shared_ptr<S> server_;
  std::shared_ptr<std::atomic<bool>> finished_;
  std::thread thread_;
};

}  // namespace test
