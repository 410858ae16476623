#pragma once

#include <memory>

#include "stdlib/Input.h"

namespace brindle::net {

class Socket;

// The input stream of a socket: every typed read of `Input` over the socket's raw reads.
class SocketInput : public io::Input {
  BRINDLE_OBJECT
 public:
  explicit SocketInput(const std::shared_ptr<Socket>& socket) : socket_(socket) {}
  size_t readInto(uint8_t* dst, size_t len) override;
  void close() override;

 private:
  std::shared_ptr<Socket> socket() const;
  // Weak: the socket owns its streams.
  std::weak_ptr<Socket> socket_;
};

}  // namespace brindle::net
