/*
 * Drives a live server over raw sockets to check how it splits a byte stream into requests and
 * when it closes a connection. Each test builds its own Site, which starts a server, and connects
 * RawClients to its port. Requests are written out byte for byte, so malformed, split and
 * abandoned ones can be sent too, and the checks read the raw answer text.
 */
#include <gtest/gtest.h>

#include "project/TempDir.h"
#include "web/RawClient.h"
#include "web/ServerRun.h"
#include "web/wtri/WebServer.h"

namespace wtri {
namespace {

using brindle::Value;

// A named server on a temporary root holding a.txt ("hello") and big.bin, without a Lua
// instance manager.
struct Site {
  // Members are destroyed in reverse order, so run goes first, while the server and its root
  // folder still exist.
  brindle::test::TempDir dir;
  std::shared_ptr<WebServer> server;
  std::unique_ptr<test::ServerRun<WebServer>> run;

  explicit Site(std::function<void(WebServer&)> configure = {}) {
    dir.write("a.txt", "hello");
    server = std::make_shared<WebServer>("127.0.0.1", 0, dir.file(""), Value());
    // Settings go in before the ServerRun is made, so the run starts with them in place.
    if (configure) configure(*server);
    run = std::make_unique<test::ServerRun<WebServer>>(server);
  }
  int port() const { return run->port(); }
};

// Each line in extra must bring its own CRLF, because only the closing blank line is added after
// it.
std::string get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
}

TEST(WebServerFramingTest, PipelinedRequestsAreEachAnswered) {
  Site site;
  test::RawClient c(site.port());
  c.send(get("/a.txt") + get("/missing") + get("/a.txt"));
  // The last request repeats the first, so the second "hello" ends the third answer and the 404
  // belongs before it.
  std::string got = c.readUntil("hello", 5, 2);
  EXPECT_EQ(c.count("HTTP/1.1 200 OK"), 2u) << got;
  EXPECT_EQ(c.count("HTTP/1.1 404 Not Found"), 1u) << got;
  EXPECT_LT(got.find("200 OK"), got.find("404 Not Found"));
}

TEST(WebServerFramingTest, ARequestSplitOverReadsIsOneRequest) {
  Site site;
  test::RawClient c(site.port());
  std::string request = "POST /a.txt HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\nx=1&y=2";
  for (char ch : request) {
    c.send(std::string(1, ch));
    // The pause makes the header lines likely to reach the server in separate reads.
    if (ch == '\n') std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  c.readUntil("hello", 5);
  // Reading on after the answer gives a wrong second one time to arrive and be counted.
  c.readFor(0.2);
  EXPECT_EQ(c.count("HTTP/1.1 "), 1u) << c.received();
  EXPECT_EQ(c.count("200 OK"), 1u);
}

TEST(WebServerFramingTest, ErrorsOfTheRequestItself) {
  struct Case {
    std::string request;
    std::string status;
    bool closes;
    std::string header;  // a header the answer must hold
  };
  // The 413 has to come from the headers alone: 70000 bytes are announced and none are sent.
  const Case cases[] = {
      {"NONSENSE\r\n\r\n", "HTTP/1.1 400 Bad Request", true, "Connection: close"},
      {"GET /a.txt HTTP/1.1\r\nBad header\r\n\r\n", "HTTP/1.1 400 Bad Request", true, ""},
      {"POST /a.txt HTTP/1.1\r\nContent-Length: 70000\r\n\r\n", "HTTP/1.1 413 Request Entity Too Large", true, ""},
      {"POST /a.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411 Length Required", true, ""},
      {"PUT /a.txt HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 405 Method Not Allowed", false,
       "Allow: GET, HEAD, POST"},
      {"GET /a.txt HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", true, "Connection: close"},
      {"GET /a.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.1 200 OK", false, "Connection: keep-alive"},
      {"GET /a.txt HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", true, ""},
  };
  Site site;
  for (const auto& c : cases) {
    test::RawClient client(site.port());
    client.send(c.request);
    std::string got = client.readUntil("\r\n\r\n", 5);
    // rfind from position 0 matches only at the start, so the answer must begin with the status.
    EXPECT_EQ(got.rfind(c.status, 0), 0u) << c.request << "\n" << got;
    if (!c.header.empty()) {
      EXPECT_NE(got.find(c.header + "\r\n"), std::string::npos) << got;
    }
    EXPECT_EQ(client.closedWithin(c.closes ? 5 : 0.3), c.closes) << c.request;
  }
}

TEST(WebServerFramingTest, HeadAnswersTheHeadersOfTheGet) {
  Site site;
  test::RawClient c(site.port());
  c.send("HEAD /a.txt HTTP/1.1\r\nHost: x\r\n\r\n" + get("/a.txt"));
  std::string got = c.readUntil("hello", 5);
  // Starting at 1 passes over the status line at offset 0; everything before the match is the HEAD
  // answer.
  size_t second = got.find("HTTP/1.1 200 OK", 1);
  ASSERT_NE(second, std::string::npos) << got;
  std::string head = got.substr(0, second);
  EXPECT_NE(head.find("Content-Length: 5\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("hello"), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
}

TEST(WebServerFramingTest, AClientThatStopsReadingIsDroppedAndOthersAreServed) {
  Site site([](WebServer& s) { s.writeTimeout = 0.3; });
  site.dir.write("big.bin", std::string(32 << 20, 'b'));
  test::RawClient stalled(site.port());
  stalled.send(get("/big.bin"));
  // Gives the server time to get stuck on the big response before the second client asks.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  test::RawClient other(site.port());
  other.send(get("/a.txt"));
  EXPECT_NE(other.readUntil("hello", 10).find("hello"), std::string::npos);
}

TEST(WebServerFramingTest, ClientsThatLeaveMidRequestOrMidResponseDoNotStopTheServer) {
  Site site;
  site.dir.write("big.bin", std::string(4 << 20, 'b'));
  for (int i = 0; i < 20; ++i) {
    test::RawClient c(site.port());
    // Odd rounds break off inside a header, even ones leave during a 4 MiB response.
    c.send(i % 2 ? "GET /a.txt HTTP/1.1\r\nHo" : get("/big.bin"));
    if (i % 2 == 0) c.readFor(0.01, 1000);
  }
  test::RawClient c(site.port());
  c.send(get("/a.txt"));
  EXPECT_NE(c.readUntil("hello", 5).find("hello"), std::string::npos);
}

}  // namespace
}  // namespace wtri
