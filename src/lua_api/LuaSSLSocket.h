#pragma once

#include "stdlib/net/SslSocket.h"
#include "lua_api/SocketHooks.h"

namespace brindle::api {

// The TLS socket that scripts open: a TLS socket that reports each change between closed
// and open to its two hooks, so that the instance that opened it can close it when it ends. The
// connections it accepts report to the same hooks. Scripts and the host reach the flag and the
// hooks by name: `_closed`, `__onConnectSocket`, `__onCloseSocket`.
class LuaSSLSocket : public net::SslSocket {
  BRINDLE_OBJECT
 public:
  LuaSSLSocket() = default;

  void connect(const Value& host, int port) override;
  void bind(const Value& host, int port) override;
  void close() override;
  // A connection accepted by a wrapper is a wrapper with the same hooks, reported open at
  // once, so that the instance's end closes it too.
  net::SocketPtr accept() override;

  SocketHooks hooks;

 protected:
  net::SocketPtr newConnection() override;
};

}  // namespace brindle::api
