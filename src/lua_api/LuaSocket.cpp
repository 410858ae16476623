#include "lua_api/LuaSocket.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaSocket::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaSocket>("LuaSocket")
      .base<net::Socket>()
      .constructor<>()
      .field("_closed", &LuaSocket::_closed)
      .field("__onConnectSocket", &LuaSocket::__onConnectSocket)
      .field("__onCloseSocket", &LuaSocket::__onCloseSocket)
      // Statics are not inherited: the wrapper hands the script its base's own.
      .staticMethod("select", [](const ArrayPtr& read, const ArrayPtr& write, const ArrayPtr& others,
                                 const Value& timeout) { return net::Socket::select(read, write, others, timeout); })
      .build();
  return info;
}

namespace {
void report(const FunctionPtr& hook, LuaSocket& socket) {
  if (!hook) return;
  Value self(std::static_pointer_cast<Object>(socket.shared_from_this()));
  hook->call(std::span<const Value>(&self, 1));
}
}  // namespace

void LuaSocket::connect(const Value& host, int port) {
  net::Socket::connect(host, port);
  _closed = false;
  report(__onConnectSocket, *this);
}

void LuaSocket::bind(const Value& host, int port) {
  net::Socket::bind(host, port);
  _closed = false;
  report(__onConnectSocket, *this);
}

net::SocketPtr LuaSocket::newConnection() {
  auto s = std::make_shared<LuaSocket>();
  s->__onConnectSocket = __onConnectSocket;
  s->__onCloseSocket = __onCloseSocket;
  return s;
}

net::SocketPtr LuaSocket::accept() {
  net::SocketPtr s = net::Socket::accept();
  auto& connection = static_cast<LuaSocket&>(*s);
  connection._closed = false;
  try {
    report(connection.__onConnectSocket, connection);
  } catch (...) {
    connection.close();
    throw;
  }
  return s;
}

void LuaSocket::close() {
  if (_closed) return;
  _closed = true;
  net::Socket::close();
  report(__onCloseSocket, *this);
}

}  // namespace brindle::api
