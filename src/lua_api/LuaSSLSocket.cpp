#include "lua_api/LuaSSLSocket.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaSSLSocket::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaSSLSocket>("LuaSSLSocket")
      .base<net::SslSocket>()
      .constructor<>()
      .field("_closed", &LuaSSLSocket::_closed)
      .field("__onConnectSocket", &LuaSSLSocket::__onConnectSocket)
      .field("__onCloseSocket", &LuaSSLSocket::__onCloseSocket)
      // Statics are not inherited: the wrapper hands the script its base's own.
      .staticMethod("select", [](const ArrayPtr& read, const ArrayPtr& write, const ArrayPtr& others,
                                 const Value& timeout) { return net::Socket::select(read, write, others, timeout); })
      .staticProperty("DEFAULT_VERIFY_CERT", [] { return net::SslSocket::defaultVerifyCert(); },
                      [](const Value& v) { net::SslSocket::setDefaultVerifyCert(v); })
      .staticProperty("DEFAULT_CA", [] { return net::SslSocket::defaultCA(); },
                      [](const Value& v) { net::SslSocket::setDefaultCA(v); })
      .build();
  return info;
}

namespace {
void report(const FunctionPtr& hook, LuaSSLSocket& socket) {
  if (!hook) return;
  Value self(std::static_pointer_cast<Object>(socket.shared_from_this()));
  hook->call(std::span<const Value>(&self, 1));
}
}  // namespace

void LuaSSLSocket::connect(const Value& host, int port) {
  net::SslSocket::connect(host, port);
  _closed = false;
  report(__onConnectSocket, *this);
}

void LuaSSLSocket::bind(const Value& host, int port) {
  net::SslSocket::bind(host, port);
  _closed = false;
  report(__onConnectSocket, *this);
}

net::SocketPtr LuaSSLSocket::newConnection() {
  auto s = std::make_shared<LuaSSLSocket>();
  s->__onConnectSocket = __onConnectSocket;
  s->__onCloseSocket = __onCloseSocket;
  return s;
}

net::SocketPtr LuaSSLSocket::accept() {
  net::SocketPtr s = net::SslSocket::accept();
  auto& connection = static_cast<LuaSSLSocket&>(*s);
  connection._closed = false;
  try {
    report(connection.__onConnectSocket, connection);
  } catch (...) {
    connection.close();
    throw;
  }
  return s;
}

void LuaSSLSocket::close() {
  if (_closed) return;
  _closed = true;
  net::SslSocket::close();
  report(__onCloseSocket, *this);
}

}  // namespace brindle::api
