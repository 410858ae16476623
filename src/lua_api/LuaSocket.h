#pragma once

#include "core/Function.h"
#include "stdlib/net/Socket.h"

namespace brindle::api {

// The TCP socket that scripts open: a plain socket that reports each change between closed
// and open to its two hooks, so that the instance that opened it can close it when it ends.
class LuaSocket : public net::Socket {
  BRINDLE_OBJECT
 public:
  LuaSocket() = default;

  void connect(const Value& host, int port) override;
  void bind(const Value& host, int port) override;
  void close() override;

  bool _closed = true;
  FunctionPtr __onConnectSocket;
  FunctionPtr __onCloseSocket;
};

}  // namespace brindle::api
