/*
 * Runs real sockets against each other on the loopback interface, and checks name lookup with
 * `Host`. Most tests open a `listener` on a free port, connect a client to the port that `portOf`
 * reports, and drive the other end from the accepted socket or a helper thread. Failures are
 * compared by message, since the text is what separates "Timeout", "Blocked" and "End of stream".
 * Tests with threads depend on order: a shutdown has to wake a blocked thread before it is joined.
 * One test replaces the process-wide resolver and puts it back at its end.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <netdb.h>
#include <thread>

#include "core/Array.h"
#include "core/ErrorOf.h"
#include "stdlib/net/Host.h"
#include "stdlib/net/Socket.h"

namespace brindle::net {
namespace {

// A listening socket on the loopback address of `family`, on a port the system picks.
SocketPtr listener(const std::string& address) {
  auto s = std::make_shared<Socket>();
  // Port 0 lets the system choose a free port, so tests do not collide over a fixed number;
  // `portOf` reads the chosen one back.
  s->bind(Value(address), 0);
  s->listen(8);
  return s;
}

int portOf(const SocketPtr& s) { return static_cast<int>(s->host()->get("port").toInt()); }

// Finds out by trying: a system without the address `::1` makes `listener` throw.
bool hasIPv6Loopback() {
  try {
    listener("::1");
    return true;
  } catch (const Error&) {
    return false;
  }
}

// One connection echoed line by line by a server thread, in blocking and non-blocking mode.
TEST(SocketThread, EchoOverIPv4AndIPv6) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    if (std::string(address) == "::1" && !hasIPv6Loopback()) {
      GTEST_LOG_(INFO) << "no IPv6 loopback on this machine: the IPv6 echo is skipped";
      continue;
    }
    for (bool blocking : {true, false}) {
      SCOPED_TRACE(std::string(address) + (blocking ? " blocking" : " non-blocking"));
      auto server = listener(address);
      // The thread holds its own reference to the listener. Its loop has no other exit than the
      // exception that `readLine` throws at the end of the stream, after which it closes its side.
      std::thread echo([server] {
        auto c = server->accept();
        auto in = c->input();
        auto out = c->output();
        try {
          for (;;) out->writeString(in->readLine() + "\n");
        } catch (const Error&) {
        }
        c->close();
      });
      auto client = std::make_shared<Socket>();
      // Keeps a lost reply from hanging the test: a blocking read gives up after 5 seconds.
      client->setTimeout(Value(5.0));
      client->setFastSend(true);
      client->connect(Value(address), portOf(server));
      // Set only after connecting, because `connect` on a non-blocking socket may throw "Blocked"
      // instead of finishing.
      client->setBlocking(blocking);
      EXPECT_EQ(client->peer()->get("host").toString(), address);
      EXPECT_EQ(client->peer()->get("port").toInt(), portOf(server));
      for (int i = 0; i < 50; ++i) {
        // Lines grow from 9 characters to 1823, the last having 49 * 37 = 1813 times 'x', so both
        // short and long messages are covered.
        std::string line = "message " + std::to_string(i) + std::string(static_cast<size_t>(i) * 37, 'x');
        client->output()->writeString(line + "\n");
        if (!blocking) {
          // Waits until the first part of the reply is there; the loop below collects the
          // remainder.
          auto r = Socket::select(Array::make({Value(client)}), nullptr, nullptr, Value(5.0));
          ASSERT_EQ(r->get("read").array()->size(), 1u);
          std::string got;
          // The reply can come in pieces: read what is there, wait for the rest.
          while (got.size() < line.size() + 1) {
            uint8_t buf[4096];
            try {
              got.append(reinterpret_cast<char*>(buf), client->readSome(buf, sizeof buf));
            } catch (const Error& e) {
              // "Blocked" only means that nothing has arrived yet, so the loop waits and tries
              // again. A different message is a real failure.
              ASSERT_EQ(e.message(), "Blocked");
              client->waitForRead();
            }
          }
          EXPECT_EQ(got, line + "\n");
        } else {
          EXPECT_EQ(client->input()->readLine(), line);
        }
      }
      // Ends the sending direction only. The server then sees the end of the stream and leaves its
      // loop, while this side can still read. Joining first would wait for a thread that is itself
      // waiting for input.
      client->shutdown(false, true);
      echo.join();
      EXPECT_EQ(client->read(), "");  // the server closed after the end of the stream
      client->close();
      // Closing a second time must be harmless.
      client->close();
    }
  }
}

TEST(Socket, WaitsEndWithinTheirTimeOut) {
  auto server = listener("127.0.0.1");
  auto client = std::make_shared<Socket>();
  client->connect(Value("127.0.0.1"), portOf(server));
  auto peer = server->accept();
  client->setTimeout(Value(0.05));
  EXPECT_EQ(errorOf([&] { client->waitForRead(); }), "Timeout");
  EXPECT_EQ(errorOf([&] { client->input()->readByte(); }), "Timeout");
  // The listener has its own time-out; the one set on the client does not apply to `accept`.
  server->setTimeout(Value(0.05));
  EXPECT_EQ(errorOf([&] { server->accept(); }), "Timeout");
  // From here on an empty read fails at once with "Blocked", although the time-out of 0.05 is
  // still set.
  client->setBlocking(false);
  EXPECT_EQ(errorOf([&] { client->input()->readByte(); }), "Blocked");
  server->setBlocking(false);
  EXPECT_EQ(errorOf([&] { server->accept(); }), "Blocked");
  // A `select` that runs out of time is not an error: it returns with empty lists.
  auto none = Socket::select(Array::make({Value(client)}), nullptr, nullptr, Value(0.02));
  EXPECT_TRUE(none->get("read").array()->empty());
  // A time-out of 0 asks for the present state without waiting. An idle connection has room to
  // send, so the client is listed.
  auto writable = Socket::select(nullptr, Array::make({Value(client)}), nullptr, Value(0.0));
  EXPECT_EQ(writable->get("write").array()->size(), 1u);
  peer->write("x");
  client->waitForRead();  // waits even on a non-blocking socket
  EXPECT_EQ(client->read(), "x");
  // A line read byte by byte takes the rest off the wire at once; it still counts as readable.
  peer->write("one\ntwo\n");
  client->waitForRead();
  EXPECT_EQ(client->input()->readLine(), "one");
  // "two" is no longer in the system's buffer but in the socket's own input. Asking the system
  // alone would report nothing to read, and the caller would wait for data it already has.
  auto pending = Socket::select(Array::make({Value(client)}), nullptr, nullptr, Value(0.0));
  EXPECT_EQ(pending->get("read").array()->size(), 1u);
  client->waitForRead();
  EXPECT_EQ(client->input()->readLine(), "two");
  // Both buffers are empty now and the peer is still open, so this is "Blocked" and not the end of
  // the stream.
  EXPECT_EQ(errorOf([&] { client->input()->readByte(); }), "Blocked");
}

TEST(Socket, FailuresAreErrors) {
  // A port that nothing listens on: bound, never listened to.
  auto idle = std::make_shared<Socket>();
  // Binding reserves the port for as long as `idle` lives, so no other program can start listening
  // there and spoil the refused case.
  idle->bind(Value("127.0.0.1"), 0);
  int closedPort = portOf(idle);
  auto server = listener("127.0.0.1");
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string expected;
  };
  // The messages are compared in full. 70000 lies above 65535, the highest port number, and is
  // rejected with its own message instead of being cut to 16 bits.
  const Case cases[] = {
      {"refused", [&] { Socket().connect(Value("127.0.0.1"), closedPort); },
       "Failed to connect on 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused"},
      {"unresolved name", [] { Socket().connect(Value("no-such-host.invalid"), 80); }, "Unresolved host"},
      {"null host", [] { Socket().connect(Value(), 80); }, "Unresolved host"},
      {"bad port", [] { Socket().connect(Value("127.0.0.1"), 70000); }, "Invalid port 70000"},
      {"connect after close",
       [&] {
         // A socket closed before it ever connected. Its message stops after the port and names no
         // cause.
         Socket s;
         s.close();
         s.connect(Value("127.0.0.1"), portOf(server));
       },
       "Failed to connect on 127.0.0.1:" + std::to_string(portOf(server))},
      {"read before connect", [] { uint8_t b; Socket().readSome(&b, 1); }, "The socket is not connected (read)"},
      {"bind taken port",
       [&] { Socket().bind(Value("127.0.0.1"), portOf(server)); },
       "Failed to bind on 127.0.0.1:" + std::to_string(portOf(server)) + ": Address already in use"},
      {"select nothing", [] { Socket::select(nullptr, nullptr, nullptr, Value()); }, "select: no socket to wait for"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.run), c.expected) << c.what;
}

TEST(Socket, ResetByPeerIsAnErrorAndTheEndIsEndOfStream) {
  auto server = listener("127.0.0.1");
  auto client = std::make_shared<Socket>();
  client->setTimeout(Value(5.0));
  client->connect(Value("127.0.0.1"), portOf(server));
  auto peer = server->accept();
  peer->write("ab");
  EXPECT_EQ(client->input()->readString(2), "ab");
  // Closing with unread bytes and a zero linger resets the connection.
  linger hard{1, 0};
  // With lingering on and a time of zero, `close` drops the connection with a reset instead of the
  // normal end, and the client's next read fails.
  setsockopt(peer->fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  peer->close();
  EXPECT_EQ(errorOf([&] { client->input()->readByte(); }), "Read failed: Connection reset by peer");

  auto second = std::make_shared<Socket>();
  second->connect(Value("127.0.0.1"), portOf(server));
  auto other = server->accept();
  other->write("z");
  other->close();
  // Data sent before a normal close is still delivered; only the read after it meets the end.
  EXPECT_EQ(second->input()->readByte(), 'z');
  EXPECT_EQ(errorOf([&] { second->input()->readByte(); }), "End of stream");
}

// A resolver that takes its time over one name: a timed connect gives up within its time-out, a
// non-blocking one says "Blocked" and connects once the answer is there.
TEST(SocketThread, ANameIsResolvedWithinTheTimeOut) {
  auto server = listener("127.0.0.1");
  // Static storage lets the resolver below use the counter without a capture. It is atomic because
  // lookups can finish on another thread.
  static std::atomic<int> slowDone{0};
  // `resolver()` gives access to the setting itself, which holds for the whole process, so the old
  // value is kept for restoring.
  Host::Resolver saved = Host::resolver();
  Host::resolver() = [](const char* name, const addrinfo* hints, addrinfo** out) {
    // Only this one name is slow; other lookups go straight to the system.
    if (std::string(name) != "slow.test") return ::getaddrinfo(name, nullptr, hints, out);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    int r = ::getaddrinfo("127.0.0.1", nullptr, hints, out);
    ++slowDone;
    return r;
  };
  using Clock = std::chrono::steady_clock;
  auto timed = std::make_shared<Socket>();
  timed->setTimeout(Value(0.1));
  auto started = Clock::now();
  EXPECT_EQ(errorOf([&] { timed->connect(Value("slow.test"), portOf(server)); }),
            "Failed to connect on slow.test:" + std::to_string(portOf(server)) + ": Timeout");
  // The limit lies between the time-out of 100 ms and the lookup's 600 ms, so it passes only if
  // `connect` gave up without waiting for the answer.
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(400));

  auto nonBlocking = std::make_shared<Socket>();
  nonBlocking->setBlocking(false);
  started = Clock::now();
  EXPECT_EQ(errorOf([&] { nonBlocking->connect(Value("slow.test"), portOf(server)); }), "Blocked");
  EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(400));
  std::string error = "Blocked";
  // Asks again every 10 ms for up to about 3 seconds, well beyond the 600 ms of the lookup. "(no
  // error)" is what `errorOf` returns when nothing was thrown.
  for (int i = 0; i < 300 && error == "Blocked"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    error = errorOf([&] { nonBlocking->connect(Value("slow.test"), portOf(server)); });
  }
  EXPECT_EQ(error, "(no error)");
  server->setTimeout(Value(5.0));
  EXPECT_NO_THROW(server->accept());
  // Both lookups have finished before the resolver goes back.
  for (int i = 0; i < 300 && slowDone < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One lookup belongs to the timed socket, which went on after its `connect` had given up, and
  // one to the non-blocking socket. Its repeated calls did not each start another.
  EXPECT_EQ(slowDone, 2);
  Host::resolver() = saved;
}

// A read, an accept and a select blocked on three sockets keep them in use until a shutdown
// wakes them; whoever closes the sockets waits for exactly that, not for a fixed time.
TEST(SocketThread, AShutdownLetsTheWaitersLeaveBeforeTheClose) {
  auto server = listener("127.0.0.1");
  auto client = std::make_shared<Socket>();
  client->setTimeout(Value(5.0));
  client->connect(Value("127.0.0.1"), portOf(server));
  auto connection = server->accept();
  // Longer than the 10 seconds allowed for leaving below, so a wait that merely times out does not
  // pass for one that was woken.
  connection->setTimeout(Value(20.0));
  auto idle = listener("127.0.0.1");
  idle->setTimeout(Value(20.0));
  std::atomic<int> left{0};
  std::thread reader([&] {
    EXPECT_EQ(errorOf([&] { connection->input()->readByte(); }), "End of stream");
    ++left;
  });
  std::thread acceptor([&] {
    EXPECT_NE(errorOf([&] { idle->accept(); }), "");
    ++left;
  });
  std::thread selector([&] {
    Socket::select(Array::make({Value(client)}), nullptr, nullptr, Value(20.0));
    ++left;
  });
  using Clock = std::chrono::steady_clock;
  // True once a thread is inside a call on `s` (the threads may not have got there yet).
  auto inUse = [](const SocketPtr& s) {
    // `waitUnused` returns false when its deadline passes with a call still inside, so a 1 ms
    // deadline serves as a probe. 500 rounds give a slow thread over 5 seconds to get there.
    for (int i = 0; i < 500; ++i) {
      if (!s->waitUnused(Clock::now() + std::chrono::milliseconds(1))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const SocketPtr waitedOn[] = {connection, idle, client};
  for (const SocketPtr& s : waitedOn) EXPECT_TRUE(inUse(s));
  EXPECT_EQ(left, 0);
  // A shutdown wakes the waiters but leaves the descriptors open. Closing here instead would let
  // the system hand out the same numbers again while threads still use them.
  for (const SocketPtr& s : waitedOn) s->shutdown(true, true);
  for (const SocketPtr& s : waitedOn) EXPECT_TRUE(s->waitUnused(Clock::now() + std::chrono::seconds(10)));
  reader.join();
  acceptor.join();
  selector.join();
  EXPECT_EQ(left, 3);
  // Nobody in a call: nothing to wait for.
  EXPECT_TRUE(server->waitUnused(Clock::now()));
}

TEST(Host, ResolvesAndReverses) {
  Host loop("127.0.0.1");
  // The first part of the address is the highest byte: 127 is 0x7F and the final 1 is the lowest
  // byte.
  EXPECT_EQ(loop.ip(), 0x7F000001);
  EXPECT_EQ(loop.toString(), "127.0.0.1");
  EXPECT_FALSE(loop.isIPv6());
  // Relies on the machine's own name data mapping the address back to `localhost`.
  EXPECT_EQ(loop.reverse(), "localhost");
  Host six("::1");
  EXPECT_TRUE(six.isIPv6());
  // An IPv6 address does not fit into this number, so `ip()` is 0 and `address()` has to be used.
  EXPECT_EQ(six.ip(), 0);
  EXPECT_EQ(six.address(), "::1");
  Host named("localhost");
  EXPECT_EQ(named.host(), "localhost");
  EXPECT_FALSE(named.addresses().empty());
  EXPECT_FALSE(Host::localhost().empty());
  EXPECT_EQ(errorOf([] { Host("no-such-host.invalid"); }), "Unresolved host");
}

}  // namespace
}  // namespace brindle::net
