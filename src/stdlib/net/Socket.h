#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/Object.h"
#include "core/Record.h"
#include "stdlib/Input.h"
#include "stdlib/Output.h"
#include "stdlib/net/Host.h"

namespace brindle::net {

// A TCP socket over IPv4 or IPv6. The descriptor is made by the first `connect` or `bind`, in
// the family of the address it goes to, and is always non-blocking underneath: a blocking
// socket waits with poll, so that a time-out bounds every wait (connect, accept, read, write).
//
// Stream errors: "Blocked" when a non-blocking socket cannot go on without waiting, "Timeout"
// when a blocking socket's time-out runs out, "End of stream" when reading past what the peer
// sent.
class Socket : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr const char* BLOCKED = "Blocked";
  static constexpr const char* TIMEOUT = "Timeout";

  Socket();
  ~Socket() override;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // `host` is a name, a numeric address or a Host. Every address of the host is tried in turn.
  // A non-blocking socket returns while the connection is still being made.
  virtual void connect(const Value& host, int port);
  virtual void bind(const Value& host, int port);
  void listen(int backlog);
  // The next connection; "Blocked" on a non-blocking socket with none waiting.
  virtual std::shared_ptr<Socket> accept();
  virtual void close();
  // Errors are ignored: a socket that has gone can be shut down.
  void shutdown(bool read, bool write);
  // Waits until no thread is inside a wait, read, write or accept on the socket (or a select
  // that holds it), or until `deadline`; true when none is. Whoever closes a socket that other
  // threads may be waiting on shuts it down first, which wakes them, and lets them leave here
  // before the descriptor goes.
  bool waitUnused(std::chrono::steady_clock::time_point deadline);

  // Seconds that a blocking wait may take; null (or a negative number) waits without end.
  void setTimeout(const Value& seconds);
  void setBlocking(bool blocking) { blocking_ = blocking; }
  void setFastSend(bool fastSend);
  // Waits until there is something to read (or the peer left); "Timeout" when the time-out
  // runs out first.
  void waitForRead();

  // { host = Host, port } of the other end and of this end.
  RecordPtr peer() const;
  RecordPtr host() const;

  // Everything up to the end of the stream, and a whole text.
  std::string read();
  void write(const std::string& text);

  io::InputPtr input();
  io::OutputPtr output();

  // Waits until one of the sockets in `read` can be read, one in `write` written, or one in
  // `others` has an error or a hang-up, or `timeout` seconds pass (null: without end). Returns
  // { read, write, others }, each the array of the ready sockets.
  static RecordPtr select(const ArrayPtr& read, const ArrayPtr& write, const ArrayPtr& others,
                          const Value& timeout);

  // The raw stream, used by `input` and `output`. `readSome` answers 0 at the end of the stream
  // only; `writeSome` at least 1. Both raise "Blocked" and "Timeout" as above.
  virtual size_t readSome(uint8_t* dst, size_t len);
  virtual size_t writeSome(const uint8_t* src, size_t len);
  void writeAll(const uint8_t* src, size_t len);
  // Whether bytes already taken off the wire wait to be read (the read buffer, a TLS socket's
  // decrypted record).
  virtual bool hasPending();

  int fd() const noexcept { return fd_.load(); }
  bool isBlocking() const noexcept { return blocking_; }

 protected:
  // Takes over an accepted descriptor.
  void adopt(int fd);
  // The object that an accepted connection becomes: a socket of the same kind, which a
  // subclass may replace with its own.
  virtual std::shared_ptr<Socket> newConnection();
  // The descriptor of the next connection, waiting as the mode says.
  int acceptFd();
  // Waits for `events` on the descriptor within the time-out. False when a non-blocking socket
  // would have to wait; raises "Timeout" when the time-out runs out.
  bool waitFor(short events) { return waitFor(events, timeoutMs_); }
  // The same with a limit of its own in milliseconds (negative: without end).
  bool waitFor(short events, int64_t limitMs);
  // The descriptor or an error naming what could not be done on a closed socket.
  int openFd(const char* what) const;
  // Makes the descriptor for `family` (once), with the options set so far.
  void makeFd(int family);
  // Connects the descriptor to one address, waiting at most `limitMs` (negative: without
  // end); false with `error` set when it fails.
  bool connectTo(const Address& address, std::string& error, int64_t limitMs);
  static std::vector<Address> addressesOf(const Value& host, bool passive);
  // The addresses to connect to. A name is resolved within the time-out of a blocking socket
  // ("Timeout" when it runs out); a non-blocking socket waits for it a moment only and then
  // raises "Blocked", the resolution going on for the next `connect`.
  std::vector<Address> connectAddresses(const Value& host, int64_t limitMs);
  static std::string hostText(const Value& host);

 private:
  std::atomic<int> fd_{-1};
  std::atomic<bool> blocking_{true};
  std::atomic<bool> fastSend_{false};
  std::atomic<bool> everOpened_{false};
  std::atomic<int64_t> timeoutMs_{-1};
  std::mutex streamsMutex_;
  // Small reads (a line read byte by byte) are served from one larger receive.
  std::mutex readMutex_;
  std::vector<uint8_t> readBuffer_;
  size_t readPos_ = 0, readLen_ = 0;
  io::InputPtr input_;
  io::OutputPtr output_;
  std::mutex lookupMutex_;
  std::shared_ptr<Host::Lookup> lookup_;
  // The threads inside a call that uses the descriptor; see waitUnused.
  class Use;
  std::atomic<int> users_{0};
  std::atomic<int> closers_{0};
  std::mutex usersMutex_;
  std::condition_variable usersLeft_;
};

using SocketPtr = std::shared_ptr<Socket>;

}  // namespace brindle::net
