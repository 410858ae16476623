/*
 * Drives ThreadSocketServer over real loopback connections with a small line protocol. LineServer
 * supplies it through the server's callbacks: one cuts a line out of the received bytes, one
 * records and answers it, and the others note connects, disconnects and errors. These callbacks
 * run on the server's threads while the test looks on, so the counters are atomic, the lists have
 * a mutex, and the tests poll for effects that come later.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/Convert.h"
#include "core/Record.h"
#include "web/RawClient.h"
#include "web/ServerRun.h"
#include "web/ThreadSocketServer.h"

namespace brindle::web {
namespace {

// A line server: every "\n"-ended line is a message, answered with "got <line>\n".
struct LineServer {
  std::shared_ptr<ThreadSocketServer> server = std::make_shared<ThreadSocketServer>("127.0.0.1", 0);
  // Guards `messages` and `errors`.
  std::mutex mutex;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  std::ostringstream errorText;

  LineServer() {
    // The test of a full server relies on this number for its limit of four connections.
    server->nthreads = 2;
    server->errorOutput = &errorText;
    server->clientConnected = makeFunction([this](Args a) -> Value {
      ++connected;
      return arg<Value>(a, 0);  // the socket is the client
    });
    server->clientDisconnected = makeFunction([this](Args) -> Value {
      ++disconnected;
      return {};
    });
    server->readClientMessage = makeFunction([](Args a) -> Value {
      auto buf = arg<Value>(a, 1).bytes();
      auto pos = static_cast<size_t>(arg<int64_t>(a, 2));
      auto len = static_cast<size_t>(arg<int64_t>(a, 3));
      // Only this stretch of the buffer holds bytes still to be read; what lies outside it must
      // not be looked at.
      std::string_view w = buf->view().substr(pos, len);
      size_t nl = w.find('\n');
      // An empty result means that no full line is there yet, so the server keeps the bytes and
      // reads on.
      if (nl == std::string_view::npos) return {};
      // The length includes the line feed, so that it is used up with the line: "abc\n" gives the
      // message "abc" and a length of 4.
      return Record::make({{"msg", std::string(w.substr(0, nl))}, {"len", static_cast<int64_t>(nl + 1)}});
    });
    server->clientMessage = makeFunction([this](Args a) -> Value {
      std::string line = arg<Value>(a, 1).toString();
      {
        // The lock is held only for the push, so a slow job below does not hold up onError or the
        // test.
        std::lock_guard guard(mutex);
        messages.push_back(line);
      }
      if (line == "throw") throw Error("job failed");
      // Three times the idle time-out of 0.2 seconds that the test using this line sets.
      if (line == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(600));
      server->sendData(arg<Value>(a, 0).as<Socket>(), "got " + line + "\n");
      return {};
    });
    server->onError = makeFunction([this](Args a) -> Value {
      std::lock_guard guard(mutex);
      errors.push_back(arg<Value>(a, 0).toString());
      return {};
    });
  }
  size_t errorCount() {
    std::lock_guard guard(mutex);
    return errors.size();
  }
};

TEST(ThreadSocketServerTest, BytesAreFramedAcrossReadsAndWithinOne) {
  LineServer s;
  test::ServerRun run(s.server);
  ASSERT_GT(run.port(), 0);
  test::RawClient c(run.port());
  c.send("ab");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // This one write ends the line begun by "ab", holds all of "d" and starts "e". The pauses make
  // it likely that the server sees three separate reads.
  c.send("c\nd\ne");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  c.send("\n");
  std::string got = c.readUntil("got e\n", 5);
  EXPECT_EQ(got, "got abc\ngot d\ngot e\n");
}

TEST(ThreadSocketServerTest, AJobThatThrowsDoesNotStopTheWorker) {
  LineServer s;
  std::atomic<int> after{0};
  s.server->afterEvent = makeFunction([&](Args) -> Value {
    ++after;
    return {};
  });
  test::ServerRun run(s.server);
  test::RawClient c(run.port());
  // Both lines go out together on one connection, so the second is answered only if connection and
  // worker survive the first.
  c.send("throw\nnext\n");
  EXPECT_EQ(c.readUntil("got next\n", 5), "got next\n");
  EXPECT_EQ(s.errorCount(), 1u);
  EXPECT_GE(after.load(), 2);
}

TEST(ThreadSocketServerTest, FullServerRefusesTheNextConnectionAtOnce) {
  LineServer s;
  s.server->maxSockPerThread = 2;  // 2 threads x 2
  test::ServerRun run(s.server);
  std::vector<std::unique_ptr<test::RawClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<test::RawClient>(run.port()));
    clients.back()->send("hi\n");
    // Waiting for the answer makes sure that this client has its place before the next one
    // connects.
    EXPECT_EQ(clients.back()->readUntil("got hi\n", 5), "got hi\n");
  }
  test::RawClient extra(run.port());
  EXPECT_TRUE(extra.closedWithin(5));
  // The fifth connection is closed without clientConnected being called for it.
  EXPECT_EQ(s.connected.load(), 4);
  // A place that frees up is taken again.
  clients[0]->close();
  // The server has to notice the close first; until then all four places are taken and a new
  // client would be refused.
  for (int i = 0; i < 500 && s.disconnected < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  test::RawClient again(run.port());
  again.send("back\n");
  EXPECT_EQ(again.readUntil("got back\n", 5), "got back\n");
}

TEST(ThreadSocketServerTest, FillingTheBufferDropsTheConnection) {
  LineServer s;
  s.server->initialBufferSize = 16;
  s.server->maxBufferSize = 64;
  test::ServerRun run(s.server);
  test::RawClient c(run.port());
  // 100 bytes without a line feed never make a message, so the buffer grows from 16 up to its
  // limit of 64 and can go no further.
  c.send(std::string(100, 'x'));
  EXPECT_TRUE(c.closedWithin(5));
  for (int i = 0; i < 500 && s.errorCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // onError adds to the list on a server thread, so the lock is needed to read it here.
  std::lock_guard guard(s.mutex);
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0], "Max buffer size reached");
}

TEST(ThreadSocketServerTest, PeerThatLeavesIsOneDisconnectAndNoError) {
  LineServer s;
  test::ServerRun run(s.server);
  {
    test::RawClient c(run.port());
    c.send("x\n");
    c.readUntil("got x\n", 5);
  }
  for (int i = 0; i < 500 && s.disconnected < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Gives a second disconnect or a late error time to appear, which the wait above would miss.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(s.disconnected.load(), 1);
  EXPECT_EQ(s.errorCount(), 0u);
}

TEST(ThreadSocketServerTest, IdleConnectionsAreClosed) {
  LineServer s;
  s.server->idleTimeout = 0.2;
  s.server->connectLag = 0.05;
  test::ServerRun run(s.server);
  test::RawClient c(run.port());
  // The client sends nothing at all, so only the idle time-out can end the connection.
  EXPECT_TRUE(c.closedWithin(5));
  for (int i = 0; i < 500 && s.disconnected < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(s.disconnected.load(), 1);
}

// A worker busy for longer than the idle time-out (a slow page, a loaded machine, a blocked
// log) leaves the connections whose requests wait for it alone: they are answered, not dropped.
TEST(ThreadSocketServerTest, AConnectionWaitingForTheWorkerIsNotIdle) {
  LineServer s;
  s.server->idleTimeout = 0.2;
  s.server->connectLag = 0.05;
  test::ServerRun run(s.server);
  test::RawClient slow(run.port());
  test::RawClient queued(run.port());
  slow.send("slow\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Sent about 50 ms into the 600 ms job, so this request may have to wait well past the idle
  // time-out.
  queued.send("two\n");
  EXPECT_EQ(slow.readUntil("got slow\n", 5), "got slow\n");
  EXPECT_EQ(queued.readUntil("got two\n", 5), "got two\n");
  // Once answered they are idle again, and go.
  EXPECT_TRUE(slow.closedWithin(5));
  EXPECT_TRUE(queued.closedWithin(5));
}

TEST(ThreadSocketServerTest, ShutdownAndStartAgainOnTheSamePort) {
  LineServer s;
  auto never = std::make_shared<ThreadSocketServer>("127.0.0.1", 0);
  never->shutdown();  // never started: nothing happens
  // A shutdown without a running start must not leave the flag set.
  EXPECT_FALSE(never->isTerminating);

  int port;
  {
    test::ServerRun run(s.server);
    port = run.port();
    test::RawClient c(port);
    c.send("one\n");
    EXPECT_EQ(c.readUntil("got one\n", 5), "got one\n");
    s.server->shutdown();
    s.server->shutdown();  // while one runs: nothing more
    EXPECT_TRUE(c.closedWithin(5));
    // Calls shutdown once more and waits for start to return, so the server is at rest before it
    // is used again.
    EXPECT_TRUE(run.stop());
  }
  EXPECT_EQ(s.server->sock(), nullptr);
  // The first run had a port picked by the system; naming it here shows that the listening socket
  // was really given up.
  s.server->port = port;
  // ServerRun would set the port back to 0, so the second start gets a plain thread.
  std::thread again([&] { s.server->start(); });
  for (int i = 0; i < 500 && s.server->boundPort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(s.server->boundPort(), port);
  test::RawClient c(port);
  c.send("two\n");
  EXPECT_EQ(c.readUntil("got two\n", 5), "got two\n");
  // start returns only after a shutdown, so the join has to come second.
  s.server->shutdown();
  again.join();
}

TEST(ThreadSocketServerTest, BindFailureNamesHostAndPort) {
  // Names under "invalid" are reserved and never resolve, so the bind fails on any machine.
  auto s = std::make_shared<ThreadSocketServer>("no.such.host.invalid", 1234);
  try {
    s->start();
    FAIL();
  } catch (const Error& e) {
    // Only the start is compared, as the text after it comes from the system and may vary.
    EXPECT_EQ(e.message().rfind("Can't bind socket with host: [no.such.host.invalid] port: [1234] message: [", 0), 0u)
        << e.message();
  }
}

}  // namespace
}  // namespace brindle::web
