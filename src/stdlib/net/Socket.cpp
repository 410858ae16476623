/*
 * Implements a TCP socket object on a descriptor that is non-blocking for the system, whatever
 * mode the user sees. An operation tries its system call first; when that would block, waitFor
 * polls in short slices, or Blocked is raised in non-blocking mode. Connecting and binding walk
 * the host's addresses with a fresh descriptor for each try, while accepted descriptors come in
 * through adopt. Closing swaps the atomic descriptor with -1, so one caller alone closes it. Small
 * reads share a buffer under readMutex_, and Use counts the calls in progress for waitUnused.
 */
#include "stdlib/net/Socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Thread.h"
#include "stdlib/net/SocketInput.h"
#include "stdlib/net/SocketOutput.h"

namespace brindle::net {

namespace {

std::string errnoText() { return std::strerror(errno); }

// Long waits are cut into slices, so that a thread asked to stop (a signal's end of the run)
// leaves them within one.
constexpr int kWaitSliceMs = 100;

int slice(int waitMs) { return waitMs < 0 || waitMs > kWaitSliceMs ? kWaitSliceMs : waitMs; }

void checkStop(const char* what) {
  if (Thread::current()->stopRequested()) throw Error(std::string(what) + ": the thread is stopping");
}

// Turns seconds into whole milliseconds, rounded to the nearest: 1.5 gives 1500, and 0.0004 gives
// 0, a wait that only looks. Null gives -1, which stands for no limit.
int64_t millisOf(const Value& seconds) {
  if (seconds.isNull()) return -1;
  double s = seconds.toFloat();
  // Written as a negated comparison so that NaN, for which s >= 0 is false, ends up here with the
  // negative numbers.
  if (!(s >= 0)) return -1;
  // Caps the wait at 1e12 ms, so that the conversion to int64_t and the sum with a clock reading
  // stay in range.
  if (s > 1e9) s = 1e9;
  return static_cast<int64_t>(s * 1000.0 + 0.5);
}

void checkPort(int port) {
  if (port < 0 || port > 65535) throw Error("Invalid port " + std::to_string(port));
}

RecordPtr endOf(const Address& address) {
  return Record::make({{"host", std::make_shared<Host>(address)}, {"port", address.port()}});
}

}  // namespace

const ClassInfo& Socket::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Socket>("brindle.net.Socket")
      .constructor<>()
      .method("connect", [](Socket& s, Args a) { s.connect(arg<Value>(a, 0), arg<int>(a, 1)); })
      .method("bind", [](Socket& s, Args a) { s.bind(arg<Value>(a, 0), arg<int>(a, 1)); })
      .method("listen", &Socket::listen)
      .method("accept", [](Socket& s, Args) { return s.accept(); })
      .method("close", [](Socket& s, Args) { s.close(); })
      .method("shutdown", &Socket::shutdown)
      .method("setTimeout", &Socket::setTimeout)
      .method("setBlocking", &Socket::setBlocking)
      .method("setFastSend", &Socket::setFastSend)
      .method("waitForRead", &Socket::waitForRead)
      .method("peer", &Socket::peer)
      .method("host", &Socket::host)
      .method("read", &Socket::read)
      .method("write", &Socket::write)
      .property("input", &Socket::input)
      .property("output", &Socket::output)
      .staticMethod("select", [](const ArrayPtr& read, const ArrayPtr& write, const ArrayPtr& others,
                                 const Value& timeout) { return Socket::select(read, write, others, timeout); })
      .build();
  return info;
}

// Counts a thread in a call that uses the descriptor for as long as the call lasts.
class Socket::Use {
 public:
  // Nested calls count again (readSome, then its waitFor), so users_ reaches zero only when the
  // outermost one ends.
  explicit Use(Socket& s) : s_(s) { s_.users_.fetch_add(1); }
  // The last to leave wakes whoever waits in waitUnused; with nobody waiting, that costs
  // nothing more than the count.
  ~Use() {
    if (s_.users_.fetch_sub(1) != 1 || s_.closers_.load() == 0) return;
    // With the mutex taken, a closer that still found users is already asleep in wait_until, so
    // the notice cannot fall between its check and its sleep.
    std::lock_guard lock(s_.usersMutex_);
    s_.usersLeft_.notify_all();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  Socket& s_;
};

Socket::Socket() = default;

Socket::~Socket() {
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

std::string Socket::hostText(const Value& host) {
  if (auto h = host.as<Host>()) return h->host();
  return host.isNull() ? std::string("null") : host.toString();
}

// Null is accepted only for passive (listening) use. The result is never empty, so callers that
// loop over it make at least one try.
std::vector<Address> Socket::addressesOf(const Value& host, bool passive) {
  std::vector<Address> out;
  if (auto h = host.as<Host>()) {
    out = h->addresses();
  } else if (!host.isNull() || passive) {
    out = Host::resolve(host.isNull() ? std::string() : host.toString(), passive);
  }
  if (out.empty()) throw Error("Unresolved host");
  return out;
}

// Puts a new descriptor in fd_ and closes the one that was there. connect and bind come here for
// each address, so a failed try's descriptor goes when the next is made.
void Socket::makeFd(int family) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Error("Cannot create a socket: " + errnoText());
  if (fastSend_) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  int old = fd_.exchange(fd);
  if (old >= 0) ::close(old);
}

void Socket::adopt(int fd) {
  int old = fd_.exchange(fd);
  if (old >= 0) ::close(old);
  everOpened_ = true;
  if (fastSend_) setFastSend(true);
}

// Loads the descriptor afresh. The retry loops call it on each round, so a close by another thread
// is noticed at the next one.
int Socket::openFd(const char* what) const {
  int fd = fd_.load();
  if (fd < 0) {
    throw Error(std::string(everOpened_ ? "The socket is closed" : "The socket is not connected") + " (" + what + ")");
  }
  return fd;
}

// Returns true on errors and hang-ups as well, so the caller repeats its system call to learn the
// outcome. With a limit of 250 ms the polls last about 100, 100 and 50 ms; only a poll that covers
// all the time left may raise Timeout.
bool Socket::waitFor(short events, int64_t limit) {
  if (!blocking_) return false;
  Use use(*this);
  using Clock = std::chrono::steady_clock;
  // A wait without a limit (the common case of a blocking stream) does not read the clock.
  Clock::time_point deadline{};
  if (limit >= 0) deadline = Clock::now() + std::chrono::milliseconds(limit);
  for (;;) {
    int wait = -1;
    if (limit >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, INT32_MAX)));
    }
    pollfd p{openFd("wait"), events, 0};
    int r = ::poll(&p, 1, slice(wait));
    if (r > 0) return true;
    if (r == 0 && wait >= 0 && wait <= kWaitSliceMs) throw Error(TIMEOUT);
    if (r < 0 && errno != EINTR) throw Error("Wait failed: " + errnoText());
    checkStop("wait");
  }
}

// Starts a connect and, in blocking mode, waits for its outcome. In non-blocking mode true may
// mean only that the attempt has begun, so a refusal shows up in a later call.
bool Socket::connectTo(const Address& address, std::string& error, int64_t limitMs) {
  makeFd(address.family());
  int fd = fd_.load();
  int r = ::connect(fd, address.sa(), address.length);
  if (r == 0) return true;
  if (errno == EINPROGRESS || errno == EINTR) {
    if (!blocking_) return true;  // the connection is completed in the background
    try {
      waitFor(POLLOUT, limitMs);
    } catch (const Error& e) {
      error = e.message();
      return false;
    }
    // Writability says only that the attempt is over; SO_ERROR tells whether it worked, 0 being
    // success.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) return true;
    error = std::strerror(soError);
    return false;
  }
  error = errnoText();
  return false;
}

// Null, a Host, a numeric text, and a name on a blocking socket without a limit are settled
// directly. Other names go to a Lookup, which can be waited on for a limited time.
std::vector<Address> Socket::connectAddresses(const Value& host, int64_t limitMs) {
  if (host.isNull() || host.as<Host>()) return addressesOf(host, false);
  std::string name = host.toString();
  std::vector<Address> out;
  if (Host::resolveNumeric(name, out)) return out;
  bool blocking = blocking_;
  if (blocking && limitMs < 0) return addressesOf(host, false);
  std::shared_ptr<Host::Lookup> lookup;
  {
    std::lock_guard lock(lookupMutex_);
    // A lookup left by an earlier Blocked call is taken up again if the name is the same; another
    // name starts a new one.
    if (!lookup_ || lookup_->name() != name) lookup_ = Host::Lookup::start(name);
    lookup = lookup_;
  }
  // A name from the hosts file comes within the moment a non-blocking socket waits.
  constexpr int64_t kNonBlockingWait = 20;
  if (!lookup->wait(blocking ? limitMs : kNonBlockingWait)) {
    if (!blocking) throw Error(BLOCKED);
    std::lock_guard lock(lookupMutex_);
    lookup_.reset();
    throw Error(TIMEOUT);
  }
  {
    std::lock_guard lock(lookupMutex_);
    if (lookup_ == lookup) lookup_.reset();
  }
  if (lookup->addresses().empty()) throw Error("Unresolved host");
  return lookup->addresses();
}

void Socket::connect(const Value& host, int port) {
  std::string where = hostText(host) + ":" + std::to_string(port);
  checkPort(port);
  if (everOpened_) throw Error("Failed to connect on " + where);  // a socket is opened once
  // The time-out bounds the whole connect: the name's resolution and the connection together.
  using Clock = std::chrono::steady_clock;
  int64_t limit = timeoutMs_;
  auto deadline = Clock::now() + std::chrono::milliseconds(limit < 0 ? 0 : limit);
  // Gives -1 without a limit, else the milliseconds left, held at 0 or above because waitFor takes
  // a negative number as no limit.
  auto left = [&]() -> int64_t {
    if (limit < 0) return -1;
    return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
  };
  std::vector<Address> addresses;
  try {
    addresses = connectAddresses(host, limit);
  } catch (const Error& e) {
    if (e.message() == TIMEOUT) throw Error("Failed to connect on " + where + ": " + TIMEOUT);
    throw;
  }
  std::string error;
  // Works on a copy, since the port is set on it. Once the time is used up, a further address gets
  // no more than a zero-length poll.
  for (Address a : addresses) {
    a.setPort(port);
    if (connectTo(a, error, left())) {
      everOpened_ = true;
      return;
    }
  }
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  throw Error("Failed to connect on " + where + ": " + error);
}

void Socket::bind(const Value& host, int port) {
  std::string where = hostText(host) + ":" + std::to_string(port);
  checkPort(port);
  if (everOpened_) throw Error("Failed to bind on " + where + ": the socket was opened before");
  std::string error;
  for (Address a : addressesOf(host, true)) {
    a.setPort(port);
    makeFd(a.family());
    int fd = fd_.load();
    int one = 1;
    // Has to come before bind to take effect: it lets a restarted server take a port whose old
    // connections still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a.sa(), a.length) == 0) {
      everOpened_ = true;
      return;
    }
    error = errnoText();
  }
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  throw Error("Failed to bind on " + where + ": " + error);
}

void Socket::listen(int backlog) {
  if (::listen(openFd("listen"), backlog > 0 ? backlog : SOMAXCONN) != 0) throw Error("Failed to listen: " + errnoText());
}

SocketPtr Socket::newConnection() { return std::make_shared<Socket>(); }

SocketPtr Socket::accept() {
  int fd = acceptFd();
  auto s = newConnection();
  s->adopt(fd);
  return s;
}

int Socket::acceptFd() {
  Use use(*this);
  for (;;) {
    int fd = ::accept4(openFd("accept"), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // After the wait, accept4 may still find nothing if another thread took the connection
      // first; then the wait starts over.
      if (!waitFor(POLLIN)) throw Error(BLOCKED);
      continue;
    }
    throw Error("Accept failed: " + errnoText());
  }
}

void Socket::close() {
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  // Set even when nothing was open, so that a closed socket cannot be connected or bound
  // afterwards.
  everOpened_ = true;
}

// Leaves fd_ in place: a thread polling in waitFor wakes, repeats its call and meets the end of
// the stream or an error itself.
void Socket::shutdown(bool read, bool write) {
  int fd = fd_.load();
  if (fd < 0 || (!read && !write)) return;
  ::shutdown(fd, read && write ? SHUT_RDWR : read ? SHUT_RD : SHUT_WR);
}

bool Socket::waitUnused(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(usersMutex_);
  // Counted before the count is read: a user that leaves after that read sees a closer waiting.
  closers_.fetch_add(1);
  bool unused = usersLeft_.wait_until(lock, deadline, [this] { return users_.load() == 0; });
  closers_.fetch_sub(1);
  return unused;
}

void Socket::setTimeout(const Value& seconds) { timeoutMs_ = millisOf(seconds); }

void Socket::setFastSend(bool fastSend) {
  fastSend_ = fastSend;
  int fd = fd_.load();
  if (fd < 0) return;
  int on = fastSend ? 1 : 0;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Socket::waitForRead() {
  if (hasPending()) return;
  bool saved = blocking_;
  // Waiting is what the call is for, whatever the mode.
  blocking_ = true;
  try {
    waitFor(POLLIN);
  } catch (...) {
    blocking_ = saved;
    throw;
  }
  blocking_ = saved;
}

RecordPtr Socket::peer() const {
  Address a;
  a.length = sizeof a.storage;
  if (getpeername(openFd("peer"), reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0)
    throw Error("The socket is not connected: " + errnoText());
  return endOf(a);
}

RecordPtr Socket::host() const {
  Address a;
  a.length = sizeof a.storage;
  if (getsockname(openFd("host"), reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0)
    throw Error("The socket has no address: " + errnoText());
  return endOf(a);
}

bool Socket::hasPending() {
  // Another thread may hold readMutex_ through a long wait for data. Trying the lock answers false
  // then, instead of waiting along with it.
  std::unique_lock lock(readMutex_, std::try_to_lock);
  return lock.owns_lock() && readPos_ < readLen_;
}

// Serves buffered bytes first. A request below 16384 receives into the buffer and hands out a
// part: asked for 10 with 100 arriving, it returns 10 and leaves readPos_ at 10 and readLen_ at
// 100. A larger one receives straight into dst. The lock is held through the waits, so readers
// take turns.
size_t Socket::readSome(uint8_t* dst, size_t len) {
  if (len == 0) return 0;
  constexpr size_t kBuffer = 16384;
  std::lock_guard lock(readMutex_);
  if (readPos_ < readLen_) {
    size_t n = std::min(len, readLen_ - readPos_);
    std::memcpy(dst, readBuffer_.data() + readPos_, n);
    readPos_ += n;
    return n;
  }
  Use use(*this);
  bool buffered = len < kBuffer;
  if (buffered && readBuffer_.size() != kBuffer) readBuffer_.resize(kBuffer);
  for (;;) {
    ssize_t n = ::recv(openFd("read"), buffered ? readBuffer_.data() : dst, buffered ? kBuffer : len, 0);
    if (n >= 0 && buffered) {
      size_t give = std::min(len, static_cast<size_t>(n));
      std::memcpy(dst, readBuffer_.data(), give);
      readPos_ = give;
      readLen_ = static_cast<size_t>(n);
      return give;
    }
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(POLLIN)) throw Error(BLOCKED);
      continue;
    }
    throw Error("Read failed: " + errnoText());
  }
}

size_t Socket::writeSome(const uint8_t* src, size_t len) {
  if (len == 0) return 0;
  Use use(*this);
  for (;;) {
    // MSG_NOSIGNAL turns a broken connection into EPIPE rather than a SIGPIPE, which could end the
    // process.
    ssize_t n = ::send(openFd("write"), src, len, MSG_NOSIGNAL);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(POLLOUT)) throw Error(BLOCKED);
      continue;
    }
    throw Error("Write failed: " + errnoText());
  }
}

void Socket::writeAll(const uint8_t* src, size_t len) {
  size_t done = 0;
  while (done < len) {
    try {
      done += writeSome(src + done, len - done);
    } catch (const Error& e) {
      // A non-blocking socket that took part of the bytes must take the rest, or the stream
      // would go on with a hole in it: wait for room, within the time-out (or ten seconds).
      if (done == 0 || e.message() != BLOCKED) throw;
      int64_t limit = timeoutMs_;
      // Polls directly because waitFor returns false at once in non-blocking mode. After an
      // interrupted poll the loop tries the write again.
      pollfd p{openFd("write"), POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(limit < 0 ? 10000 : std::min<int64_t>(limit, INT32_MAX)));
      if (r == 0) throw Error(TIMEOUT);
    }
  }
}

std::string Socket::read() {
  std::string out;
  uint8_t chunk[16384];
  for (;;) {
    size_t n;
    try {
      n = readSome(chunk, sizeof chunk);
    } catch (const Error& e) {
      // A non-blocking socket hands over what has come so far. With nothing yet, Blocked goes to
      // the caller, since an empty text means the end of the stream.
      if (!out.empty() && e.message() == BLOCKED) return out;
      throw;
    }
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(chunk), n);
  }
}

void Socket::write(const std::string& text) { writeAll(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

io::InputPtr Socket::input() {
  std::lock_guard lock(streamsMutex_);
  if (!input_) input_ = std::make_shared<SocketInput>(std::static_pointer_cast<Socket>(shared_from_this()));
  return input_;
}

io::OutputPtr Socket::output() {
  std::lock_guard lock(streamsMutex_);
  if (!output_) output_ = std::make_shared<SocketOutput>(std::static_pointer_cast<Socket>(shared_from_this()));
  return output_;
}

// Makes one pollfd per list entry, polls them in slices as waitFor does, then sorts the entries
// into the ready arrays. A socket named in two lists has two entries and can come back in both; a
// time-out gives three empty arrays.
RecordPtr Socket::select(const ArrayPtr& read, const ArrayPtr& write, const ArrayPtr& others,
                         const Value& timeout) {
  struct Entry {
    Value socket;
    int list;
    bool pending;
    size_t slot;
  };
  std::vector<pollfd> fds;
  std::vector<Entry> entries;
  // Ended before the entries that hold the sockets.
  std::vector<std::unique_ptr<Use>> uses;
  bool anyPending = false;
  const ArrayPtr lists[3] = {read, write, others};
  const short events[3] = {POLLIN, POLLOUT, POLLPRI};
  for (int l = 0; l < 3; ++l) {
    if (!lists[l]) continue;
    for (const Value& v : *lists[l]) {
      auto s = v.as<Socket>();
      if (!s) throw Error("select: " + v.toString() + " is not a socket");
      // Bytes read ahead are invisible to poll, so a socket that has some counts as ready by
      // itself.
      bool pending = l == 0 && s->hasPending();
      anyPending = anyPending || pending;
      uses.push_back(std::make_unique<Use>(*s));
      entries.push_back({v, l, pending, fds.size()});
      fds.push_back({s->fd(), events[l], 0});  // a closed socket (-1) is never ready
    }
  }
  int64_t ms = millisOf(timeout);
  if (anyPending) ms = 0;
  // With nothing to watch, only a finite time-out can end the wait; such a call acts as a sleep.
  if (ms < 0 && entries.empty()) throw Error("select: no socket to wait for");
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
  int r;
  for (;;) {
    int wait = -1;
    if (ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, INT32_MAX)));
    }
    r = ::poll(fds.data(), fds.size(), slice(wait));
    if (r > 0 || (r == 0 && wait >= 0 && wait <= kWaitSliceMs)) break;
    if (r < 0 && errno != EINTR) throw Error("select: " + errnoText());
    checkStop("select");
  }
  ArrayPtr ready[3] = {Array::make(), Array::make(), Array::make()};
  // poll reports hang-ups and errors unasked. They make a socket ready in whichever list it
  // stands, so the caller's next operation meets the failure.
  const short wanted[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR, POLLPRI | POLLHUP | POLLERR};
  for (const Entry& e : entries) {
    if (e.pending || (fds[e.slot].revents & wanted[e.list])) ready[e.list]->push(e.socket);
  }
  return Record::make({{"read", ready[0]}, {"write", ready[1]}, {"others", ready[2]}});
}

}  // namespace brindle::net
