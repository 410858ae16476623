/*
 * Guards a socket's two hooks with a mutex and calls them only through copies, so a hook runs with
 * the mutex free and may itself replace the hooks.
 */
#include "lua_api/SocketHooks.h"

#include "core/Object.h"

namespace brindle::api {

FunctionPtr SocketHooks::onConnect() const {
  std::lock_guard lock(mutex_);
  return onConnect_;
}

FunctionPtr SocketHooks::onClose() const {
  std::lock_guard lock(mutex_);
  return onClose_;
}

void SocketHooks::setOnConnect(const FunctionPtr& hook) {
  std::lock_guard lock(mutex_);
  onConnect_ = hook;
}

void SocketHooks::setOnClose(const FunctionPtr& hook) {
  std::lock_guard lock(mutex_);
  onClose_ = hook;
}

void SocketHooks::copyHooks(const SocketHooks& from) {
  // Both hooks are read before this object's mutex is taken, so two mutexes are never held
  // together and copying from itself cannot deadlock.
  FunctionPtr connect = from.onConnect(), close = from.onClose();
  std::lock_guard lock(mutex_);
  onConnect_ = connect;
  onClose_ = close;
}

void SocketHooks::reportOpen(Object& socket) {
  setClosed(false);
  report(onConnect(), socket);
}

void SocketHooks::report(const FunctionPtr& hook, Object& socket) {
  if (!hook) return;
  Value self(socket.shared_from_this());
  hook->call(std::span<const Value>(&self, 1));
}

}  // namespace brindle::api
