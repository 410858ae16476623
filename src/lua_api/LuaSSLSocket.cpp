/*
 * Lets scripts use a TLS socket whose opening and closing are reported through the `hooks` member.
 * Each override pairs the base operation with a SocketHooks call, and the order of the two decides
 * what is reported. The properties expose the same hook state by name.
 */
#include "lua_api/LuaSSLSocket.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"

namespace brindle::api {

const ClassInfo& LuaSSLSocket::staticClassInfo() {
  // Writing `_closed` changes only what the hooks hold: it calls neither connect nor close. The
  // two DEFAULT_ statics pass through to the base class, so a write here isn't confined to the
  // wrapper.
  static const ClassInfo info = ClassBuilder<LuaSSLSocket>("LuaSSLSocket")
      .base<net::SslSocket>()
      .constructor<>()
      .property("_closed", [](LuaSSLSocket& s) { return s.hooks.closed(); },
                [](LuaSSLSocket& s, const Value& v) { s.hooks.setClosed(Conv<bool>::from(v)); })
      .property("__onConnectSocket", [](LuaSSLSocket& s) { return s.hooks.onConnect(); },
                [](LuaSSLSocket& s, const Value& v) { s.hooks.setOnConnect(Conv<FunctionPtr>::from(v)); })
      .property("__onCloseSocket", [](LuaSSLSocket& s) { return s.hooks.onClose(); },
                [](LuaSSLSocket& s, const Value& v) { s.hooks.setOnClose(Conv<FunctionPtr>::from(v)); })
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

void LuaSSLSocket::connect(const Value& host, int port) {
  net::SslSocket::connect(host, port);
  // Reported only after the base call has returned; an exception from it skips the report.
  hooks.reportOpen(*this);
}

void LuaSSLSocket::bind(const Value& host, int port) {
  net::SslSocket::bind(host, port);
  hooks.reportOpen(*this);
}

net::SocketPtr LuaSSLSocket::newConnection() {
  return SocketHooks::newConnection<LuaSSLSocket>(hooks);
}

net::SocketPtr LuaSSLSocket::accept() {
  return SocketHooks::accepted<LuaSSLSocket>(net::SslSocket::accept());
}

void LuaSSLSocket::close() {
  // A false from markClosed ends the call here, with no base close and no report. The hook is read
  // after the base close, so the one set at that moment is told.
  if (!hooks.markClosed()) return;
  net::SslSocket::close();
  SocketHooks::report(hooks.onClose(), *this);
}

}  // namespace brindle::api
