#pragma once

#include <atomic>
#include <mutex>

#include "core/Function.h"
#include "stdlib/net/Socket.h"

namespace brindle::api {

// The open flag and the two hooks of a script's socket (`_closed`, `__onConnectSocket`,
// `__onCloseSocket`). They are read and written from the thread that uses the socket and, when
// its instance ends, from the thread that ends it: the flag is atomic, so that of two closes at
// once only one reports, and the hooks are copied out under a lock before they are called.
class SocketHooks {
 public:
  bool closed() const noexcept { return closed_; }
  void setClosed(bool closed) noexcept { closed_ = closed; }
  // Marks the socket closed; true for the one caller that found it open.
  bool markClosed() noexcept { return !closed_.exchange(true); }

  FunctionPtr onConnect() const;
  FunctionPtr onClose() const;
  void setOnConnect(const FunctionPtr& hook);
  void setOnClose(const FunctionPtr& hook);
  void copyHooks(const SocketHooks& from);

  // Marks the socket open and reports it to the connect hook.
  void reportOpen(Object& socket);

  // Calls `hook` with the socket, when there is one.
  static void report(const FunctionPtr& hook, Object& socket);

  // The two halves of a wrapper's accept. The listening wrapper's newConnection() makes a
  // wrapper of its own kind with the same hooks; accept() then reports it open at once, so that
  // the instance's end closes it too. A connect hook that throws leaves the connection closed,
  // and the error goes on to the caller.
  template <class Wrapper>
  static net::SocketPtr newConnection(const SocketHooks& hooks) {
    auto s = std::make_shared<Wrapper>();
    s->hooks.copyHooks(hooks);
    return s;
  }
  template <class Wrapper>
  static net::SocketPtr accepted(net::SocketPtr s) {
    auto& connection = static_cast<Wrapper&>(*s);
    try {
      connection.hooks.reportOpen(connection);
    } catch (...) {
      connection.close();
      throw;
    }
    return s;
  }

 private:
  std::atomic<bool> closed_{true};
  mutable std::mutex mutex_;
  FunctionPtr onConnect_, onClose_;
};

}  // namespace brindle::api
