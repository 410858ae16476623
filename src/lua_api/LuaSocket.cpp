#include "lua_api/LuaSocket.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaSocket::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaSocket>("LuaSocket")
      .base<net::Socket>()
      .constructor<>()
      .property("_closed", [](LuaSocket& s) { return s.hooks.closed(); },
                [](LuaSocket& s, const Value& v) { s.hooks.setClosed(Conv<bool>::from(v)); })
      .property("__onConnectSocket", [](LuaSocket& s) { return s.hooks.onConnect(); },
                [](LuaSocket& s, const Value& v) { s.hooks.setOnConnect(Conv<FunctionPtr>::from(v)); })
      .property("__onCloseSocket", [](LuaSocket& s) { return s.hooks.onClose(); },
                [](LuaSocket& s, const Value& v) { s.hooks.setOnClose(Conv<FunctionPtr>::from(v)); })
      // Statics are not inherited: the wrapper hands the script its base's own.
      .staticMethod("select", [](const ArrayPtr& read, const ArrayPtr& write, const ArrayPtr& others,
                                 const Value& timeout) { return net::Socket::select(read, write, others, timeout); })
      .build();
  return info;
}

void LuaSocket::connect(const Value& host, int port) {
  net::Socket::connect(host, port);
  hooks.setClosed(false);
  SocketHooks::report(hooks.onConnect(), *this);
}

void LuaSocket::bind(const Value& host, int port) {
  net::Socket::bind(host, port);
  hooks.setClosed(false);
  SocketHooks::report(hooks.onConnect(), *this);
}

net::SocketPtr LuaSocket::newConnection() {
  auto s = std::make_shared<LuaSocket>();
  s->hooks.copyHooks(hooks);
  return s;
}

net::SocketPtr LuaSocket::accept() {
  net::SocketPtr s = net::Socket::accept();
  auto& connection = static_cast<LuaSocket&>(*s);
  connection.hooks.setClosed(false);
  try {
    SocketHooks::report(connection.hooks.onConnect(), connection);
  } catch (...) {
    connection.close();
    throw;
  }
  return s;
}

void LuaSocket::close() {
  if (!hooks.markClosed()) return;
  net::Socket::close();
  SocketHooks::report(hooks.onClose(), *this);
}

}  // namespace brindle::api
