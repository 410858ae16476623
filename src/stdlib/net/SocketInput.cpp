#include "stdlib/net/SocketInput.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "stdlib/net/Socket.h"

namespace brindle::net {

const ClassInfo& SocketInput::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SocketInput>("brindle.net.SocketInput").base<io::Input>().build();
  return info;
}

std::shared_ptr<Socket> SocketInput::socket() const {
  auto s = socket_.lock();
  if (!s) throw Error("The socket is closed");
  return s;
}

size_t SocketInput::readInto(uint8_t* dst, size_t len) { return socket()->readSome(dst, len); }

// Closing the input ends reading only; the socket stays open for writing.
void SocketInput::close() {
  if (auto s = socket_.lock()) s->shutdown(true, false);
}

}  // namespace brindle::net
