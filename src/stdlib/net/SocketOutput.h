#pragma once

#include <memory>

#include "stdlib/Output.h"

namespace brindle::net {

class Socket;

// The output stream of a socket: every typed write of `Output` over the socket's raw writes.
class SocketOutput : public io::Output {
  BRINDLE_OBJECT
 public:
  explicit SocketOutput(const std::shared_ptr<Socket>& socket) : socket_(socket) {}
  void writeFrom(const uint8_t* src, size_t len) override;
  void close() override;

 private:
  std::shared_ptr<Socket> socket() const;
  // Weak: the socket owns its streams.
  std::weak_ptr<Socket> socket_;
};

}  // namespace brindle::net
