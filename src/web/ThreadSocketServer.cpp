/*
 * Runs a socket server on three kinds of threads: the caller of start accepts, a fixed set of
 * socket threads polls and reads, and one worker runs queued jobs. An accepted socket goes to the
 * worker, which picks a socket thread for it; that thread cuts the incoming bytes into messages
 * and queues a clientMessage call for each on the worker. The worker and the socket threads talk
 * through message queues, and `threads_` is touched by the worker alone once init has set it.
 * Shutdown travels the same way: the worker tells the socket threads, the last one to finish has
 * the listener closed, and that releases start.
 */
#include "web/ThreadSocketServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <random>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Record.h"
#include "core/Trace.h"

namespace brindle::web {

namespace {

constexpr const char* kTraceClass = "brindle.web.ThreadSocketServer";

int defaultThreadCount() {
#ifdef _WIN32
  return 150;
#else
  return 10;
#endif
}

Value textOf(const std::exception& e) { return errorValue(e); }

}  // namespace

// Atomics and the guarded socket are exposed as properties that return a loaded copy, while plain
// members are exposed as fields.
const ClassInfo& ThreadSocketServer::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<ThreadSocketServer>("brindle.web.ThreadSocketServer")
          .field("host", &ThreadSocketServer::host)
          .field("port", &ThreadSocketServer::port)
          .field("numConnections", &ThreadSocketServer::numConnections)
          .field("nthreads", &ThreadSocketServer::nthreads)
          .field("connectLag", &ThreadSocketServer::connectLag)
          .field("initialBufferSize", &ThreadSocketServer::initialBufferSize)
          .field("maxBufferSize", &ThreadSocketServer::maxBufferSize)
          .field("messageHeaderSize", &ThreadSocketServer::messageHeaderSize)
          .field("maxSockPerThread", &ThreadSocketServer::maxSockPerThread)
          .field("idleTimeout", &ThreadSocketServer::idleTimeout)
          .field("writeTimeout", &ThreadSocketServer::writeTimeout)
          .property("sock", [](ThreadSocketServer& s) { return s.sock(); })
          .property("isTerminating", [](ThreadSocketServer& s) { return s.isTerminating.load(); })
          .property("threadsDestroyed", [](ThreadSocketServer& s) { return s.threadsDestroyed.load(); })
          .field("clientConnected", &ThreadSocketServer::clientConnected)
          .field("clientDisconnected", &ThreadSocketServer::clientDisconnected)
          .field("readClientMessage", &ThreadSocketServer::readClientMessage)
          .field("clientMessage", &ThreadSocketServer::clientMessage)
          .field("afterEvent", &ThreadSocketServer::afterEvent)
          .field("onError", &ThreadSocketServer::onError)
          .method("start", &ThreadSocketServer::start)
          .method("shutdown", &ThreadSocketServer::shutdown)
          .method("stopClient", &ThreadSocketServer::stopClient)
          .method("logError", &ThreadSocketServer::logError)
          .build();
  return info;
}

// The wake descriptor lives as long as the record, so whoever still holds the record can post to
// it.
ThreadSocketServer::ThreadRecord::~ThreadRecord() {
  if (wakeFd >= 0) ::close(wakeFd);
}

// The message is queued before the wake-up is written, so a thread that wakes finds it. The
// eventfd adds up writes: three posts before the next poll cause one wake, and loopThread then
// drains the queue.
void ThreadSocketServer::ThreadRecord::post(Value message) {
  if (t) t->sendMessage(std::move(message));
  uint64_t one = 1;
  if (wakeFd >= 0) [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
}

ThreadSocketServer::ThreadSocketServer(std::string host, int port)
    : host(std::move(host)), port(port), nthreads(defaultThreadCount()), errorOutput(&std::cerr) {
  clientConnected = makeFunction([](Args) -> Value { return {}; });
  clientDisconnected = makeFunction([](Args) -> Value { return {}; });
  // By default whatever has arrived counts as one message: `len` is the fourth argument, the
  // number of unread bytes, and the message itself is null.
  readClientMessage = makeFunction([](Args a) -> Value {
    return Record::make({{"msg", Value()}, {"len", arg<Value>(a, 3)}});
  });
  clientMessage = makeFunction([](Args) -> Value { return {}; });
  afterEvent = makeFunction([](Args) -> Value { return {}; });
  onError = makeFunction([this](Args a) -> Value {
    std::string text;
    // Turning an error into text may itself throw, so there are two fallbacks: the second error's
    // text in brackets, then bare question marks.
    try {
      text = arg<Value>(a, 0).toString();
    } catch (const std::exception& e2) {
      try {
        text = "???[" + textOf(e2).toString() + "]";
      } catch (...) {
        text = "???";
      }
    }
    if (errorOutput) {
      *errorOutput << text << '\n' << arg<Value>(a, 1).toString();
      errorOutput->flush();
    }
    return {};
  });
}

ThreadSocketServer::~ThreadSocketServer() = default;

// Needs the server to be owned by a shared_ptr already, so it cannot be used in the constructor.
// Jobs capture the result, which keeps the server alive while they wait in the queue.
std::shared_ptr<ThreadSocketServer> ThreadSocketServer::self() {
  return std::static_pointer_cast<ThreadSocketServer>(shared_from_this());
}

int64_t ThreadSocketServer::nowMs() {
  using namespace std::chrono;
  // A steady clock, so that a change of the system time neither drops idle connections nor keeps
  // them.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

SocketPtr ThreadSocketServer::sock() const {
  std::lock_guard guard(mutex_);
  return sock_;
}

// Gives the port really in use, which differs from `port` when that is 0 and the system chose one;
// 0 when there is no listener.
int ThreadSocketServer::boundPort() const {
  auto s = sock();
  return s ? s->localPort() : 0;
}

ThreadPtr ThreadSocketServer::worker() const {
  std::lock_guard guard(mutex_);
  return worker_;
}

// Blocks its caller for the life of the server and returns after a shutdown. Both waiting loops
// give up after 6000 rounds of 5 ms, about 30 seconds.
void ThreadSocketServer::start() {
  // A shutdown still in progress finishes first: its last job closes the old socket.
  for (int i = 0; isTerminating && i < 6000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  threadsDestroyed = 0;
  auto listening = std::make_shared<Socket>();
  try {
    listening->bind(host, port);
  } catch (const std::exception& e) {
    throw Error("Can't bind socket with host: [" + host + "] port: [" + std::to_string(port) +
                "] message: [" + textOf(e).toString() + "]");
  }
  listening->listen(numConnections);
  BRINDLE_TRACE(kTraceClass, "Listening on " + host + ":" + std::to_string(listening->localPort()));
  {
    std::lock_guard guard(mutex_);
    // From here on shutdown has an effect: it does nothing while sock() is null.
    sock_ = listening;
  }
  init();
  while (!isTerminating) {
    try {
      addSocket(listening->accept());
    } catch (const std::exception& e) {
      // During a shutdown the failed accept is the expected way out of the loop, so it is not
      // logged.
      if (!isTerminating) logError(textOf(e));
    }
  }
  // Wait for the worker to run the last job, which closes the listening socket.
  for (int i = 0; !workerDone_ && i < 6000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  listening->close();
  // Cleared last, because a new start waits for this flag before it sets up its own socket and
  // threads.
  isTerminating = false;
  BRINDLE_TRACE(kTraceClass, "Done!");
}

// `threads_` is set before the worker starts, since the worker ends its loop as soon as it finds
// it null after a job.
void ThreadSocketServer::init() {
  auto records = std::make_shared<std::vector<ThreadRecordPtr>>();
  for (int i = 0; i < nthreads; ++i) {
    auto record = std::make_shared<ThreadRecord>();
    record->id = i;
    record->socks.reserve(static_cast<size_t>(std::max(1, maxSockPerThread)));
    record->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    records->push_back(record);
  }
  threads_ = records;
  workerDone_ = false;
  auto me = self();
  auto worker = Thread::create([me] { me->runWorker(); });
  {
    std::lock_guard guard(mutex_);
    worker_ = worker;
  }
  for (const auto& record : *records) {
    // The handle is stored before the thread reads its first message.
    auto started = std::make_shared<std::atomic<bool>>(false);
    record->t = Thread::create([me, record, started] {
      while (!*started) std::this_thread::yield();
      me->runThread(record);
    });
    *started = true;
  }
}

// Runs jobs one at a time in queue order, so the callbacks called from jobs never overlap one
// another. A job that throws is logged and the loop goes on; afterEvent is called after failed
// jobs too.
void ThreadSocketServer::runWorker() {
  auto me = self();
  auto thread = Thread::current();
  for (;;) {
    Value job = thread->readMessage(true);
    if (auto fn = job.function()) {
      try {
        fn->call({});
      } catch (const std::exception& e) {
        logError(textOf(e));
      }
    }
    try {
      afterEvent->call({});
    } catch (const std::exception& e) {
      logError(textOf(e));
    }
    // Lines the jobs queued (the request log) leave once the queue has run dry: one write for
    // a burst of requests rather than one for each.
    if (thread->pendingMessages() == 0) flushStdoutLines();
    // The job of the last socket thread sets `threads_` to null, which makes it the last job the
    // worker runs.
    if (!threads_) break;
  }
  flushStdoutLines();
  workerDone_ = true;
}

// An error that escapes a pass is logged and the next pass begins; only shutdownThread, by
// clearing `alive`, ends the thread.
void ThreadSocketServer::runThread(const ThreadRecordPtr& record) {
  auto me = self();
  while (record->alive) {
    try {
      loopThread(record);
    } catch (const std::exception& e) {
      logError(textOf(e));
    }
  }
}

// Must run on the record's own thread, the one that uses `socks`. The socket leaves the list
// before the job that closes it is queued, so this thread does not poll a descriptor number that
// may already belong to another connection. The decrement of `count` frees the place taken in
// addClient.
void ThreadSocketServer::dropFromThread(const ThreadRecordPtr& record, size_t index, bool) {
  SocketPtr s = record->socks[index];
  record->socks.erase(record->socks.begin() + static_cast<long>(index));
  --record->count;
  auto cnx = connectionOf(s);
  Value client = cnx ? cnx->client : Value();
  auto me = self();
  work([me, s, client] { me->doClientDisconnected(s, client); });
}

void ThreadSocketServer::loopThread(const ThreadRecordPtr& record) {
  auto& socks = record->socks;
  // Kept from pass to pass: a pass per request must not allocate.
  thread_local std::vector<pollfd> fds;
  // Holds the sockets themselves, not indexes, because dropping one shifts the positions of those
  // after it in `socks`.
  thread_local std::vector<SocketPtr> ready;
  fds.clear();
  ready.clear();
  // Slot 0 is the wake descriptor, so the socket at socks[i - 1] has slot i.
  fds.push_back({record->wakeFd, POLLIN, 0});
  for (const auto& s : socks) fds.push_back({s->fd(), POLLIN, 0});
  int r = ::poll(fds.data(), fds.size(), static_cast<int>(connectLag * 1000));
  if (r > 0) {
    if (fds[0].revents) {
      uint64_t n;
      // Reading resets the eventfd counter; otherwise every later poll would return at once. It
      // happens before the queue is drained, so a post that comes after the drain still wakes the
      // next poll.
      [[maybe_unused]] auto got = ::read(record->wakeFd, &n, sizeof n);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents) ready.push_back(socks[i - 1]);
    }
    for (const auto& s : ready) {
      auto cnx = connectionOf(s);
      try {
        readClientData(cnx);
      } catch (const Socket::Eof&) {
        auto it = std::find(socks.begin(), socks.end(), s);
        if (it != socks.end()) dropFromThread(record, static_cast<size_t>(it - socks.begin()), true);
      } catch (const Socket::IoError&) {
        auto it = std::find(socks.begin(), socks.end(), s);
        if (it != socks.end()) dropFromThread(record, static_cast<size_t>(it - socks.begin()), true);
      } catch (const std::exception& e) {
        auto it = std::find(socks.begin(), socks.end(), s);
        if (it != socks.end()) dropFromThread(record, static_cast<size_t>(it - socks.begin()), false);
        logError(textOf(e));
      }
    }
    // The vector outlives the pass, so without this it would keep dropped sockets alive.
    ready.clear();
  }
  // Idle connections leave.
  if (idleTimeout > 0) {
    int64_t now = nowMs();
    auto limit = static_cast<int64_t>(idleTimeout * 1000);
    // Goes backwards because dropFromThread erases entry i, which moves only entries already
    // checked.
    for (size_t i = socks.size(); i-- > 0;) {
      auto cnx = connectionOf(socks[i]);
      // A connection with messages still queued or being handled is not idle, however long that
      // takes. With an idleTimeout of 30 the limit is 30000 ms, so it goes after 30001 ms of
      // silence.
      if (cnx && cnx->pending.load() == 0 && now - cnx->lastActive.load() > limit) {
        socks[i]->shutdown(true, true);
        dropFromThread(record, i, true);
      }
    }
  }
  auto thread = record->t;
  // Drains the queue without blocking. A record without a socket asks for shutdown, one with `cnx`
  // true hands over a new socket, and one with `cnx` false asks to drop a socket; if that socket
  // has already left, nothing happens.
  for (;;) {
    Value message = thread->readMessage(false);
    auto m = message.record();
    if (!m) return;
    auto s = m->get("s").as<Socket>();
    if (!s) {
      shutdownThread(record);
      return;
    }
    if (m->get("cnx").toBool()) {
      if (auto cnx = connectionOf(s)) cnx->lastActive = nowMs();
      socks.push_back(s);
    } else {
      auto it = std::find(socks.begin(), socks.end(), s);
      if (it != socks.end()) dropFromThread(record, static_cast<size_t>(it - socks.begin()), true);
    }
  }
}

// Runs on the socket thread and calls doClientDisconnected directly, unlike dropFromThread, which
// queues it for the worker.
void ThreadSocketServer::shutdownThread(const ThreadRecordPtr& record) {
  while (!record->socks.empty()) {
    SocketPtr s = record->socks.back();
    record->socks.pop_back();
    --record->count;
    s->shutdown(true, true);
    auto cnx = connectionOf(s);
    doClientDisconnected(s, cnx ? cnx->client : Value());
  }
  record->alive = false;
  auto me = self();
  work([me] {
    auto records = me->threads_;
    if (!records) return;
    // Counted on the worker, so the jobs of two threads cannot race: with 10 threads the tenth job
    // does the final cleanup.
    if (++me->threadsDestroyed == static_cast<int>(records->size())) {
      trace("All socket threads terminated ...", PosInfos{kTraceClass, "runThread", __LINE__});
      me->threads_ = nullptr;
      SocketPtr listening;
      {
        std::lock_guard guard(me->mutex_);
        listening = std::move(me->sock_);
      }
      if (listening) {
        // Shutting down first wakes the thread blocked in accept; on Linux, closing alone would
        // not.
        listening->shutdown(true, true);
        listening->close();
      }
    }
  });
}

// Does one read per pass; poll reports the socket again while bytes remain. `bufpos` counts the
// unread bytes kept at the front of the buffer from earlier reads.
void ThreadSocketServer::readClientData(const ConnectionPtr& cnx) {
  if (!cnx) throw Socket::IoError("No connection");
  size_t size = cnx->buf->length();
  size_t available = size - cnx->bufpos;
  if (available == 0) {
    // Doubles up to the maximum: with 1024 bytes and a maximum of 1500 the buffer grows to 1500,
    // and when that is full as well the error ends the connection.
    size_t grown = size * 2;
    if (grown > static_cast<size_t>(maxBufferSize)) grown = static_cast<size_t>(maxBufferSize);
    if (grown <= size) throw Error("Max buffer size reached");
    cnx->buf->data().resize(grown);
    available = grown - cnx->bufpos;
  }
  size_t n = cnx->sock->read(cnx->buf->data().data() + cnx->bufpos, available);
  if (n == 0) return;
  cnx->lastActive = nowMs();
  int64_t pos = 0;
  auto len = static_cast<int64_t>(cnx->bufpos + n);
  auto me = self();
  while (len >= messageHeaderSize) {
    const Value args[] = {cnx->client, Value(cnx->buf), Value(pos), Value(len)};
    // Runs on the socket thread. The reader must not leave the message pointing into the buffer,
    // because the job runs later and the bytes are moved or overwritten by then. A null result
    // means the message is not complete yet.
    auto m = readClientMessage->call(args).record();
    if (!m) break;
    int64_t used = m->get("len").toInt();
    // A length outside 1 to `len` consumes everything, so the loop always moves on and never
    // passes the data.
    if (used < 1 || used > len) used = len;
    pos += used;
    len -= used;
    Value msg = m->get("msg");
    // Raised before the job is queued, so the idle check cannot see 0 while the message waits.
    ++cnx->pending;
    work([me, cnx, msg] {
      struct Handled {
        Connection& cnx;
        // Runs even when clientMessage throws. The time is set before the count falls, so an idle
        // check that sees 0 also sees the fresh time.
        ~Handled() {
          cnx.lastActive = nowMs();
          --cnx.pending;
        }
      } handled{*cnx};
      const Value a[] = {cnx->client, msg};
      me->clientMessage->call(a);
    });
  }
  auto& data = cnx->buf->data();
  // Moves the rest to the front, for example 50 bytes from position 200, after which `bufpos` is
  // 50; memmove because the ranges may overlap.
  if (pos > 0 && len > 0) std::memmove(data.data(), data.data() + pos, static_cast<size_t>(len));
  cnx->bufpos = static_cast<size_t>(len);
}

void ThreadSocketServer::addSocket(const SocketPtr& socket) {
  socket->setBlocking(false);
  auto me = self();
  work([me, socket] { me->addClient(socket); });
}

// Runs on the worker, the only place where `count` rises, so checking the limit and taking a place
// need no lock.
void ThreadSocketServer::addClient(const SocketPtr& socket) {
  auto records = threads_;
  if (!records || records->empty() || isTerminating) {
    refuseClient(socket);
    return;
  }
  static thread_local std::minstd_rand random{std::random_device{}()};
  size_t count = records->size();
  size_t start = random() % count;
  // Tries each thread once from a random start: with 10 threads and start 7 the order is 7, 8, 9,
  // 0 and so on to 6. If all are full the socket is refused.
  for (size_t i = 0; i < count; ++i) {
    const auto& record = (*records)[(start + i) % count];
    if (record->count.load() >= maxSockPerThread) continue;
    ++record->count;
    const Value a[] = {Value(socket)};
    Value client = clientConnected->call(a);
    auto cnx = std::make_shared<Connection>();
    cnx->thread = record;
    cnx->client = client;
    cnx->sock = socket;
    // At least one byte, since readClientData grows the buffer by doubling and 0 would stay 0.
    cnx->buf = std::make_shared<Bytes>(static_cast<size_t>(std::max(1, initialBufferSize)));
    cnx->lastActive = nowMs();
    // Attached before the post, because the socket thread looks up the connection through the
    // socket.
    socket->setCustom(cnx);
    record->post(Record::make({{"s", Value(socket)}, {"cnx", true}}));
    return;
  }
  refuseClient(socket);
}

void ThreadSocketServer::refuseClient(const SocketPtr& socket) {
  socket->shutdown(true, true);
  socket->close();
}

void ThreadSocketServer::work(const FunctionPtr& job) {
  if (auto w = worker()) w->sendMessage(job);
}

void ThreadSocketServer::work(std::function<void()> job) {
  work(makeFunction([job = std::move(job)](Args) -> Value {
    job();
    return {};
  }));
}

// Writes on the calling thread, which may wait up to writeTimeout for room. A failure is not
// reported to the caller but stops the client.
void ThreadSocketServer::sendData(const SocketPtr& socket, std::string_view text) {
  try {
    socket->writeAll(text, writeTimeout);
    if (auto cnx = connectionOf(socket)) cnx->lastActive = nowMs();
  } catch (const std::exception&) {
    stopClient(socket);
  }
}

// May be called from other threads: it only shuts the stream down and asks the owning thread to
// drop the socket. The descriptor is closed later, in doClientDisconnected, once that thread has
// stopped polling it.
void ThreadSocketServer::stopClient(const SocketPtr& socket) {
  auto cnx = connectionOf(socket);
  if (!cnx) return;
  socket->shutdown(true, true);
  if (auto record = cnx->thread.lock()) {
    record->post(Record::make({{"s", Value(socket)}, {"cnx", false}}));
  }
}

void ThreadSocketServer::doClientDisconnected(const SocketPtr& socket, const Value& client) {
  if (socket) socket->close();
  const Value a[] = {client};
  clientDisconnected->call(a);
  // The connection record refers to the socket and the client: let both go.
  if (socket) socket->setCustom(nullptr);
}

// With a worker present onError runs on that thread: at once when already there, otherwise as a
// job. Before the first init there is no worker, so it runs in place.
void ThreadSocketServer::logError(const Value& error) {
  auto me = self();
  auto report = [me, error] {
    const Value a[] = {error, Value("")};
    me->onError->call(a);
  };
  auto w = worker();
  if (w && Thread::current() == w) {
    report();
  } else if (w) {
    work(report);
  } else {
    report();
  }
}

// Returns at once; the end of start marks the end of the shutdown. The flag goes up first, so that
// clients still waiting in the queue are refused by addClient.
void ThreadSocketServer::shutdown() {
  if (!sock() || isTerminating) return;
  isTerminating = true;
  auto me = self();
  work([me] {
    trace("Worker termination process started ...", PosInfos{kTraceClass, "shutdown", __LINE__});
    auto records = me->threads_;
    if (!records) return;
    for (const auto& record : *records) record->post(Record::make({{"s", Value()}, {"cnx", false}}));
  });
}

}  // namespace brindle::web
