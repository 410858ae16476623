#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/Object.h"

namespace brindle::web {

// A TCP socket of the web server: a POSIX descriptor, blocking or not. Reads and writes report
// failures as exceptions: `Socket::Eof` for the end of the stream, `Socket::IoError` for any
// other failure of the stream, so that callers can tell a peer that left from a fault.
class Socket : public Object {
  BRINDLE_OBJECT
 public:
  struct Eof : std::runtime_error {
    Eof() : std::runtime_error("Eof") {}
  };
  struct IoError : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  Socket();
  explicit Socket(int fd);
  ~Socket() override;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Binds to `host` (a name or an address) and `port` (0 lets the system choose).
  void bind(const std::string& host, int port);
  void listen(int backlog);
  // The next connection; blocks. An error once the socket is shut down or closed.
  std::shared_ptr<Socket> accept();
  void setBlocking(bool blocking);

  // Reads at most `len` bytes into `dst`; at least 1, or 0 when a non-blocking socket has
  // nothing yet. The end of the stream raises Eof.
  size_t read(uint8_t* dst, size_t len);
  // Writes all of `data`, waiting for the socket whenever it is full; raises IoError when the
  // peer takes nothing for `timeoutSeconds` in a row or the connection fails.
  void writeAll(std::string_view data, double timeoutSeconds);

  // Errors are ignored: both may be called on a socket that has gone.
  void shutdown(bool read, bool write);
  void close();

  int fd() const noexcept { return fd_.load(); }
  // The bound address of the local end ("127.0.0.1") and its port.
  std::string localAddress() const;
  int localPort() const;

  // The user-data slot: the server keeps its connection record here. Several threads read
  // it (the socket thread that serves the connection, the worker, callers of stopClient).
  std::shared_ptr<void> custom() const {
    std::lock_guard guard(customMutex_);
    return custom_;
  }
  void setCustom(std::shared_ptr<void> value) {
    std::lock_guard guard(customMutex_);
    custom_ = std::move(value);
  }

 private:
  std::atomic<int> fd_;
  mutable std::mutex customMutex_;
  std::shared_ptr<void> custom_;
};

using SocketPtr = std::shared_ptr<Socket>;

}  // namespace brindle::web
