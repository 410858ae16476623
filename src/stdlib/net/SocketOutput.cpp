#include "stdlib/net/SocketOutput.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "stdlib/net/Socket.h"

namespace brindle::net {

const ClassInfo& SocketOutput::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SocketOutput>("brindle.net.SocketOutput").base<io::Output>().build();
  return info;
}

std::shared_ptr<Socket> SocketOutput::socket() const {
  auto s = socket_.lock();
  if (!s) throw Error("The socket is closed");
  return s;
}

void SocketOutput::writeFrom(const uint8_t* src, size_t len) { socket()->writeAll(src, len); }

// Closing the output sends the end of the stream; the socket can still be read.
void SocketOutput::close() {
  if (auto s = socket_.lock()) s->shutdown(false, true);
}

}  // namespace brindle::net
