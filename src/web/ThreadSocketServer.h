#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/Function.h"
#include "core/Object.h"
#include "core/Thread.h"
#include "web/Socket.h"

namespace brindle::web {

// A TCP server: one accept loop (on the thread that calls start), `nthreads` socket threads
// that poll their connections and cut what they read into messages, and one worker thread
// that runs every callback but the framing, one job at a time. The socket threads and the
// worker talk only through message queues.
//
// The behaviour lives in replaceable callback members (functions of values, reachable by
// name): a derived server gives the bytes their meaning by putting its own functions there.
class ThreadSocketServer : public Object {
  BRINDLE_OBJECT
 public:
  // One socket thread: its index, its handle, the sockets it serves and its poll set. `socks`
  // is touched by its own thread only; `count` is what other threads read of it, and counts a
  // connection from the moment it is placed on the thread. The wake-up descriptor is part of
  // the poll set, so that a message posted to the thread is seen at once, not after the
  // poll's time-out.
  struct ThreadRecord {
    int id = 0;
    ThreadPtr t;
    std::vector<SocketPtr> socks;
    bool alive = true;
    std::atomic<int> count{0};
    int wakeFd = -1;
    ~ThreadRecord();
    void post(Value message);
  };
  using ThreadRecordPtr = std::shared_ptr<ThreadRecord>;

  // One accepted connection, kept in its socket's `custom` slot.
  struct Connection {
    std::weak_ptr<ThreadRecord> thread;
    Value client;
    SocketPtr sock;
    BytesPtr buf;
    size_t bufpos = 0;
    // Milliseconds of the steady clock when the connection last read or wrote, or when the
    // worker last finished one of its messages.
    std::atomic<int64_t> lastActive{0};
    // Messages read and not yet handled by the worker. A connection waiting for its answer is
    // not idle, however long the worker takes to come to it.
    std::atomic<int> pending{0};
  };
  using ConnectionPtr = std::shared_ptr<Connection>;

  ThreadSocketServer(std::string host, int port);
  ~ThreadSocketServer() override;

  std::string host;
  int port;
  // The listen backlog. It must hold a burst of connections: when it is full the system drops
  // the handshakes beyond it, and those clients wait out TCP's retransmission back-off (seconds,
  // under load tens of seconds) before their first request arrives.
  int numConnections = 128;
  int nthreads = 10;
  double connectLag = 0.5;
  std::ostream* errorOutput;
  int initialBufferSize = 1024;
  int maxBufferSize = 65536;
  int messageHeaderSize = 1;
  int maxSockPerThread = 64;
  // A connection that neither sends nor is answered for this long is closed, so that idle
  // keep-alive clients cannot hold every place for ever.
  double idleTimeout = 30.0;
  // A response write that the peer does not take for this long drops the peer.
  double writeTimeout = 10.0;
  std::atomic<bool> isTerminating{false};
  std::atomic<int> threadsDestroyed{0};

  FunctionPtr clientConnected;
  FunctionPtr clientDisconnected;
  FunctionPtr readClientMessage;
  FunctionPtr clientMessage;
  FunctionPtr afterEvent;
  FunctionPtr onError;

  virtual void start();
  void shutdown();
  void init();
  void addSocket(const SocketPtr& socket);
  void addClient(const SocketPtr& socket);
  void refuseClient(const SocketPtr& socket);
  void work(const FunctionPtr& job);
  void work(std::function<void()> job);
  void sendData(const SocketPtr& socket, std::string_view text);
  void stopClient(const SocketPtr& socket);
  void doClientDisconnected(const SocketPtr& socket, const Value& client);
  void logError(const Value& error);

  // The listening socket, or null while stopped.
  SocketPtr sock() const;
  // The port the server listens on (the chosen one when it was started on port 0), or 0.
  int boundPort() const;
  // The socket threads, or null while stopped. Worker thread only.
  std::shared_ptr<std::vector<ThreadRecordPtr>> threads() const { return threads_; }
  ThreadPtr worker() const;

  static ConnectionPtr connectionOf(const SocketPtr& socket) {
    return socket ? std::static_pointer_cast<Connection>(socket->custom()) : nullptr;
  }
  static int64_t nowMs();

 protected:
  void runWorker();
  void runThread(const ThreadRecordPtr& record);
  void loopThread(const ThreadRecordPtr& record);
  void readClientData(const ConnectionPtr& cnx);
  void shutdownThread(const ThreadRecordPtr& record);
  void dropFromThread(const ThreadRecordPtr& record, size_t index, bool closedByPeer);

 private:
  std::shared_ptr<ThreadSocketServer> self();
  mutable std::mutex mutex_;  // guards sock_ and worker_
  SocketPtr sock_;
  ThreadPtr worker_;
  std::shared_ptr<std::vector<ThreadRecordPtr>> threads_;
  std::atomic<bool> workerDone_{false};
};

using ThreadSocketServerPtr = std::shared_ptr<ThreadSocketServer>;

}  // namespace brindle::web
