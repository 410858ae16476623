/*
 * Drives TCP and TLS sockets from Lua scripts over the loopback interface and checks when they
 * count as open, when their hooks run and who closes them. Some tests stay inside one script,
 * while others put a C++ socket on the far end, so that a close is seen as the peer would see it.
 * Servers bind to port 0 and the chosen port is read back from host(), which keeps tests from
 * colliding over a fixed number. Timeouts on the C++ side turn a lost connection into a failure
 * instead of a hang.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ProjectRun.h"
#include "core/ErrorOf.h"
#include "host/ScriptCases.h"
#include "stdlib/net/Socket.h"
#include "stdlib/net/TestCa.h"

namespace test {
namespace {

// The open and close hooks, counted by the script, and what the instance's `sockets` lists.
TEST(LuaSysNet, HooksReportEachOpenAndCloseOnce) {
  ScriptHarness h;
  // These names are globals on purpose, since the cases below run as separate snippets and share
  // them. counted keeps the original hooks and calls them after counting, so normal bookkeeping
  // goes on. It has to wrap the server before bind, because bind already runs the open hook. The
  // backlog of 4 matters: several cases connect without anyone accepting, and up to four such
  // connections wait at once.
  h.run(R"(
    Net = Lib.Sys.Net
    function counted(s)
      local c = { opened = 0, closed = 0 }
      local open, close = s.__onConnectSocket, s.__onCloseSocket
      s.__onConnectSocket = function(x) c.opened = c.opened + 1 open(x) end
      s.__onCloseSocket = function(x) c.closed = c.closed + 1 close(x) end
      return c
    end
    server = Net.Socket.new()
    serverCount = counted(server)
    server:bind('127.0.0.1', 0)
    server:listen(4)
    port = server:host().port
  )");
  // A result such as "1false1true" reads as one open, not closed, one close, closed; the second
  // close adds nothing. A socket that was never opened runs neither hook. The accepted socket
  // shares the server's close hook, counter included, so the server's own counts are checked
  // earlier. The .invalid domain is reserved and cannot resolve. The TLS client is made
  // non-blocking first, because the plain server will not answer its handshake and a blocking
  // connect would wait for it.
  expectCases(h, {
      {"never opened, closed", "local s = Net.Socket.new() local c = counted(s) s:close() return c.opened .. c.closed .. tostring(s._closed)", "00true"},
      {"bound counts as open", "return serverCount.opened .. serverCount.closed .. tostring(server._closed)", "10false"},
      {"connect then close twice",
       "local s = Net.Socket.new() local c = counted(s) s:connect('127.0.0.1', port) "
       "local open = c.opened .. tostring(s._closed) s:close() s:close() return open .. c.closed .. tostring(s._closed)",
       "1false1true"},
      {"a failed connect leaves it closed",
       "local s = Net.Socket.new() local c = counted(s) local ok, e = pcall(s.connect, s, 'no-such-host.invalid', 1) "
       "return tostring(ok) .. c.opened .. tostring(s._closed) .. ' ' .. e",
       "false0true Unresolved host"},
      {"null hooks: a plain socket",
       "local s = Net.Socket.new() s.__onConnectSocket = nil s.__onCloseSocket = nil s:connect('127.0.0.1', port) "
       "s:close() return tostring(s._closed)",
       "true"},
      {"an accepted connection is a wrapper in the books until it closes",
       "local s = Net.Socket.new() s:connect('127.0.0.1', port) local a = server:accept() "
       "local r = tostring(a._closed) .. tostring(a.__onCloseSocket == server.__onCloseSocket) "
       "a:close() s:close() return r .. tostring(a._closed)",
       "falsetruetrue"},
      {"a TLS wrapper that fails to bind stays closed",
       "local s = Lib.Sys.SSL.Socket.new() local c = counted(s) local ok, e = pcall(s.bind, s, '127.0.0.1', 0) "
       "s:close() return c.opened .. c.closed .. ' ' .. e",
       "00 A TLS server needs a certificate and its key (setCertificate)"},
      {"a TLS wrapper, connected and closed twice",
       "local s = Lib.Sys.SSL.Socket.new() s.verifyCert = false local c = counted(s) s:setBlocking(false) "
       "s:connect('127.0.0.1', port) s:close() s:close() return c.opened .. c.closed .. tostring(s._closed)",
       "11true"},
      {"callback errors reach the caller",
       "local s = Net.Socket.new() s.__onConnectSocket = function() error('hook failed') end "
       "local ok, e = pcall(s.connect, s, '127.0.0.1', port) s:close() return tostring(ok) .. ' ' .. e",
       "false [string \"main\"]:1: hook failed"},
  });
  // Only the bound server is still open and listed.
  auto sockets = h.instance->get(hlua::InstanceRecord::SOCKETS).array();
  ASSERT_TRUE(sockets);
  // Must stop the test on a wrong size, as at(0) below relies on one element.
  ASSERT_EQ(sockets->size(), 1u);
  // Compares identity: the list holds the very object the script calls server.
  EXPECT_TRUE(same(sockets->at(0), h.run("return server")));
  h.run("server:close()");
  // sockets refers to the live list, not a snapshot, so the close made by the script shows through
  // it.
  EXPECT_TRUE(sockets->empty());
}

TEST(LuaSysNet, EchoAndSelectFromAScript) {
  ScriptHarness h;
  expectCases(h, {
      {"echo without blocking",
       R"(local Net = Lib.Sys.Net
          local server = Net.Socket.new() server:bind('localhost', 0) server:listen(1)
          server:setBlocking(false)
          local client = Net.Socket.new() client:setTimeout(5) client:setFastSend(true)
          client:connect('127.0.0.1', server:host().port)
          local ready = Net.Socket._.select({server}, nil, nil, 5)
          local peer = server:accept()
          peer:setBlocking(false)
          local blocked = select(2, pcall(function() return peer.input:readByte() end))
          client.output:writeString('ping\n')
          peer:waitForRead()
          local line = peer.input:readLine()
          peer.output:writeInt32(1234567)
          local n = client.input:readInt32()
          peer:close() client:close() server:close()
          return #ready.read .. ' ' .. blocked:match('Blocked') .. ' ' .. line .. ' ' .. n)",
       "1 Blocked ping 1234567"},
      {"host and peer", R"(local s = Lib.Sys.Net.Socket.new() s:bind('127.0.0.1', 0)
          local h = s:host() s:close() return h.host:toString() .. ' ' .. tostring(h.port > 0))",
       "127.0.0.1 true"},
      {"Host", R"(local H = Lib.Sys.Net.Host local h = H.new('127.0.0.1')
          return h.ip .. ' ' .. h:reverse() .. ' ' .. tostring(type(H._.localhost()) == 'string'))",
       "2130706433 localhost true"},
  });
}

TEST(LuaSysNet, AnInstanceThatEndsClosesItsSockets) {
  // Lives outside the script instance, so ending the instance leaves this end open to observe the
  // close.
  auto listening = std::make_shared<brindle::net::Socket>();
  listening->bind(Value("127.0.0.1"), 0);
  listening->listen(2);
  int port = static_cast<int>(listening->host()->get("port").toInt());
  brindle::net::SocketPtr peer;
  {
    ScriptHarness h;
    // One connected socket and one that is merely bound: both kinds are open when the instance
    // ends.
    h.run("keep = Lib.Sys.Net.Socket.new() keep:connect('127.0.0.1', " + std::to_string(port) +
          ") kept = Lib.Sys.Net.Socket.new() kept:bind('127.0.0.1', 0)");
    peer = listening->accept();
    // Holding the value keeps the socket object alive, so a closed descriptor below comes from
    // ending the instance, not from the object being destroyed.
    Value keep = h.run("return keep");
    h.manager->terminateLuaInstance(h.instance);
    EXPECT_TRUE(h.instance->get(hlua::InstanceRecord::SOCKETS).isNull());
    EXPECT_LT(keep.as<brindle::net::Socket>()->fd(), 0);
    EXPECT_TRUE(getMember(keep, "_closed").toBool());
    // With the hook gone, a later close of this surviving object has no script function to call.
    EXPECT_TRUE(getMember(keep, "__onCloseSocket").isNull());
  }
  peer->setTimeout(Value(5.0));
  // End of stream, rather than a timeout, shows that the other end was really closed.
  EXPECT_EQ(errorOf([&] { peer->input()->readByte(); }), "End of stream");
}

// The real program: TCP and TLS driven without blocking from the main script, certificate
// checks, and a socket left open when the script exits.
TEST(LuaSysNet, ScriptProjectRunsTcpAndTlsWithoutBlocking) {
  const brindle::test::TestCa& ca = brindle::test::TestCa::get();
  ASSERT_TRUE(ca.ok()) << ca.error();
  auto listening = std::make_shared<brindle::net::Socket>();
  listening->bind(Value("127.0.0.1"), 0);
  listening->listen(2);
  listening->setTimeout(Value(20.0));
  ProjectRun run("net_sockets");
  // The second certificate carries a different host name, which the script needs for its
  // wrong-name check. The files must be in place before run.start().
  for (const char* f : {"ca.crt", "localhost.crt", "localhost.key", "other.test.crt", "other.test.key"})
    std::filesystem::copy_file(ca.path(f), run.dir() / f);
  // The temporary stream is destroyed at the end of this statement, so the port is flushed to disk
  // before the program starts.
  std::ofstream(run.dir() / "port.txt") << listening->host()->get("port").toInt();
  run.start();
  auto kept = listening->accept();
  kept->setTimeout(Value(20.0));
  // Read before waiting for the exit, which proves that the connection worked while the program
  // ran.
  EXPECT_EQ(kept->input()->readLine(), "still here");
  EXPECT_EQ(run.wait(30), 0) << run.output();
  EXPECT_EQ(run.read("result.txt"),
            "tcp echo=HELLO\n"
            "tls both sides non-blocking=other.test Brindle Test CA secret\n"
            "tls verification fails with the wrong name=does not verify\n"
            "defaults=true true")
      << run.output();
  // The script leaves this socket open, so an empty read to the end shows that exiting closed it
  // and sent nothing more.
  EXPECT_EQ(kept->read(), "");
}

}  // namespace
}  // namespace test
