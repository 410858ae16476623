/*
 * Lets scripts use a plain TCP socket whose opening and closing are reported through `hooks`. The
 * overrides run the base operation and then the report, while accepted connections are handed to
 * SocketHooks together with the wrapper's type.
 */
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
  // Comes after the base connect, so an attempt that throws is never reported as open.
  hooks.reportOpen(*this);
}

void LuaSocket::bind(const Value& host, int port) {
  net::Socket::bind(host, port);
  hooks.reportOpen(*this);
}

net::SocketPtr LuaSocket::newConnection() {
  return SocketHooks::newConnection<LuaSocket>(hooks);
}

net::SocketPtr LuaSocket::accept() {
  return SocketHooks::accepted<LuaSocket>(net::Socket::accept());
}

void LuaSocket::close() {
  // The flag is dealt with before the base close and the hook is told last. If the base close
  // throws, the flag has already been handled and the hook isn't called.
  if (!hooks.markClosed()) return;
  net::Socket::close();
  SocketHooks::report(hooks.onClose(), *this);
}

}  // namespace brindle::api
