/*
 * Holds one blocking loopback connection and gathers what arrives in a single text shared by the
 * reading methods. readFor does the polling and receiving; readUntil and closedWithin call it in
 * slices of up to 50 ms and look at the text or the closed flag in between. Counts and sizes
 * therefore refer to all that has come since the start or the last clear, not to one call. A
 * failed connect throws nothing and shows only in connected().
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace test {

// A plain TCP client for tests: connects to 127.0.0.1, sends bytes as given and reads with
// bounded waits.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      // The system may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed connection into an error return, where SIGPIPE would end the test process.
      ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Lets the destructor run after an explicit close without closing the descriptor twice.
    fd_ = -1;
  }
  // Ends only the sending side; answers can still be read.
  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

  // Reads until `count` bytes have come in all, the peer closes, or `seconds` pass.
  std::string readFor(double seconds, size_t count = SIZE_MAX) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Bytes from earlier calls count too: with 10 already held, a count of 10 returns without
    // reading.
    while (received_.size() < count && !closed_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[65536];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 is an orderly close and a negative result an error, such as a reset; both count as
      // closed.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      received_.append(buf, static_cast<size_t>(n));
    }
    return received_;
  }
  // Reads until the text holds `needle` `times` times (or the wait ends).
  std::string readUntil(const std::string& needle, double seconds, size_t times = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (count(needle) < times && !closed_ && std::chrono::steady_clock::now() < deadline) {
      // Asking for one byte more than is held returns as soon as anything new arrives.
      readFor(0.05, received_.size() + 1);
    }
    return received_;
  }
  // Whether the peer closed the connection within `seconds`.
  bool closedWithin(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!closed_ && std::chrono::steady_clock::now() < deadline) readFor(0.05, received_.size() + 1);
    return closed_;
  }
  size_t count(const std::string& needle) const {
    size_t n = 0;
    for (size_t p = received_.find(needle); p != std::string::npos; p = received_.find(needle, p + 1)) ++n;
    return n;
  }
  const std::string& received() const { return received_; }
  void clear() { received_.clear(); }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

}  // namespace test
