/*
 * Wraps one IPv4 TCP descriptor and turns failed system calls into exceptions. A listening socket
 * goes through bind, listen and accept in that order, and accept wraps each new descriptor in a
 * Socket of its own. The descriptor sits in an atomic that close sets to -1, which is how the
 * other methods learn that the socket has gone.
 */
#include "web/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/ClassBuilder.h"

namespace brindle::web {

const ClassInfo& Socket::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Socket>("brindle.web.Socket")
                                    .method("close", &Socket::close)
                                    .method("shutdown", &Socket::shutdown)
                                    .method("localAddress", &Socket::localAddress)
                                    .method("localPort", &Socket::localPort)
                                    .build();
  return info;
}

Socket::Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw IoError(std::string("socket: ") + std::strerror(errno));
  // Lets a restarted server bind its port while old connections on it linger in TIME_WAIT; it has
  // to be set before bind.
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

// Takes over the descriptor: the destructor closes it, so the caller must not.
Socket::Socket(int fd) : fd_(fd) {}

Socket::~Socket() { close(); }

void Socket::bind(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) throw IoError(gai_strerror(rc));
  // The first address found is used, copied out because freeaddrinfo releases the list.
  sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 0 || port > 65535) throw IoError("Invalid port");
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw IoError(std::strerror(errno));
}

void Socket::listen(int backlog) {
  if (::listen(fd_, backlog) != 0) throw IoError(std::strerror(errno));
}

SocketPtr Socket::accept() {
  for (;;) {
    int fd = fd_.load();
    if (fd < 0) throw IoError("Socket closed");
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) {
      // Small writes leave at once instead of waiting for earlier data to be acknowledged.
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return std::make_shared<Socket>(c);
    }
    // A signal, or a peer that left before it was accepted, says nothing about the listener, so
    // wait for the next one.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    throw IoError(std::strerror(errno));
  }
}

void Socket::setBlocking(bool blocking) {
  int fd = fd_.load();
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) throw IoError(std::strerror(errno));
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, flags) != 0) throw IoError(std::strerror(errno));
}

// `len` must be above 0: recv also returns 0 for an empty request, which would be taken for the
// end of the stream.
size_t Socket::read(uint8_t* dst, size_t len) {
  for (;;) {
    ssize_t n = ::recv(fd_.load(), dst, len, 0);
    if (n > 0) return static_cast<size_t>(n);
    if (n == 0) throw Eof();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    throw IoError(std::strerror(errno));
  }
}

void Socket::writeAll(std::string_view data, double timeoutSeconds) {
  // The limit holds for one wait, not for the whole text: with 2.5 seconds a poll lasts up to 2500
  // ms, and sent bytes start a fresh limit.
  const int waitMs = static_cast<int>(timeoutSeconds * 1000);
  while (!data.empty()) {
    int fd = fd_.load();
    if (fd < 0) throw IoError("Socket closed");
    // Without MSG_NOSIGNAL, writing to a peer that has closed raises SIGPIPE, which by default
    // ends the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer has not taken what was sent: wait for room, but not for ever, so that a
      // client that stops reading cannot hold the thread that writes.
      pollfd p{fd, POLLOUT, 0};
      int r;
      do r = ::poll(&p, 1, waitMs);
      while (r < 0 && errno == EINTR);
      if (r == 0) throw IoError("Write timed out");
      if (r < 0) throw IoError(std::strerror(errno));
      if (p.revents & (POLLERR | POLLNVAL)) throw IoError("Connection failed");
      continue;
    }
    throw IoError(n < 0 ? std::strerror(errno) : "Write failed");
  }
}

void Socket::shutdown(bool read, bool write) {
  int fd = fd_.load();
  if (fd < 0 || (!read && !write)) return;
  ::shutdown(fd, read && write ? SHUT_RDWR : (read ? SHUT_RD : SHUT_WR));
}

void Socket::close() {
  // The swap gives the descriptor to one caller only, so a second close cannot hit a number the
  // system has since reused.
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

std::string Socket::localAddress() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_.load(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "";
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  return text;
}

int Socket::localPort() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_.load(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace brindle::web
