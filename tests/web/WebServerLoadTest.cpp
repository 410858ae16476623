#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

#include "project/TempDir.h"
#include "web/RawClient.h"
#include "web/ServerRun.h"
#include "web/wtri/WebServer.h"

namespace wtri {
namespace {

using brindle::Value;

std::string shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// A free port on 127.0.0.1, chosen by the system.
int freePort() {
  auto s = std::make_shared<brindle::web::Socket>();
  s->bind("127.0.0.1", 0);
  return s->localPort();
}

// Waits (bounded) until `run` has registered a server for the port and it listens.
bool waitListening(int port) {
  for (int i = 0; i < 1000; ++i) {
    auto s = WebServer::getServer("127.0.0.1", port);
    if (s && s->boundPort() == port) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool waitGone(int port) {
  for (int i = 0; i < 1000 && WebServer::isStarted("127.0.0.1", port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !WebServer::isStarted("127.0.0.1", port);
}

TEST(WebServerLoadTest, TenThousandRequestsFromAHundredClientsAllComplete) {
  if (shell("command -v ab").empty()) GTEST_SKIP() << "ab is not installed";
  brindle::test::TempDir dir;
  dir.write("k.html", std::string(1024, 'k'));
  auto server = std::make_shared<WebServer>("127.0.0.1", 0, dir.file(""), Value());
  // Now and then the worker is held up for longer than a connection may stay idle, as a loaded
  // machine, a slow page or a blocked log can hold it: the connections whose requests wait
  // for it must be answered all the same, not dropped as idle.
  server->idleTimeout = 0.4;
  std::atomic<int> answered{0};
  server->onProcessRequestComplete = brindle::makeFunction([&answered](brindle::Args) -> Value {
    if (++answered % 3000 == 1500) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return {};
  });
  test::ServerRun<WebServer> run(server);
  ASSERT_GT(run.port(), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(run.port()) + "/k.html";
  // ab counts a response of another length than the first as failed, and a connection closed
  // before its answer as one of length 0.
  // Kept connections for the ten thousand; a connection per request (HTTP/1.0 closing) for
  // a shorter round.
  for (std::string mode : {"-k -n 10000", "-n 2000"}) {
    std::string out = shell("ab -q -s 20 " + mode + " -c 100 " + url);
    EXPECT_NE(out.find("Complete requests:      " + mode.substr(mode.rfind(' ') + 1)), std::string::npos) << out;
    EXPECT_NE(out.find("Failed requests:        0"), std::string::npos) << out;
    EXPECT_NE(out.find("Document Length:        1024 bytes"), std::string::npos) << out;
  }
  EXPECT_TRUE(run.stop());
}

TEST(WebServerLoadTest, RegistryRunStopAndRunAgainOnTheSamePort) {
  brindle::test::TempDir dir;
  dir.write("a.txt", "hello");
  int port = freePort();
  EXPECT_FALSE(WebServer::isStarted("127.0.0.1", port));
  WebServer::stop("127.0.0.1", port);  // nothing there: nothing happens
  for (int round = 0; round < 2; ++round) {
    std::thread server([&] { WebServer::run("127.0.0.1", port, dir.file(""), Value(), nullptr); });
    ASSERT_TRUE(waitListening(port));
    // A second run for the same host and port returns at once; the first keeps serving.
    WebServer::run("127.0.0.1", port, dir.file(""), Value(), nullptr);
    test::RawClient c(port);
    c.send("GET /a.txt HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(c.closedWithin(5));
    EXPECT_NE(c.received().find("hello"), std::string::npos) << c.received();
    WebServer::stop("127.0.0.1", port);
    server.join();
    EXPECT_TRUE(waitGone(port));
  }
}

TEST(WebServerLoadTest, RootsAreAbsoluteAndEndInASeparator) {
  struct Case {
    std::string given, expected;
  };
  std::string cwd = std::filesystem::current_path().string();
  const Case cases[] = {
      {"/srv/www", "/srv/www/"},
      {"  /srv/www/  ", "/srv/www/"},
      {"site", cwd + "/site/"},
      {"", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(WebServer::normalizeRoot(c.given), c.expected) << c.given;
}

TEST(WebServerLoadTest, ABindFailureIsReportedAndLeavesTheRegistry) {
  brindle::test::TempDir dir;
  auto taken = std::make_shared<brindle::web::Socket>();
  taken->bind("127.0.0.1", 0);
  taken->listen(1);
  int port = taken->localPort();
  WebServer::run("127.0.0.1", port, dir.file(""), Value(), nullptr);  // returns: the bind fails
  EXPECT_FALSE(WebServer::isStarted("127.0.0.1", port));
}

}  // namespace
}  // namespace wtri
