#pragma once

#include <atomic>
#include <mutex>

#include "core/Function.h"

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

  // Calls `hook` with the socket, when there is one.
  static void report(const FunctionPtr& hook, Object& socket);

 private:
  std::atomic<bool> closed_{true};
  mutable std::mutex mutex_;
  FunctionPtr onConnect_, onClose_;
};

}  // namespace brindle::api
