/*
 * Runs the TLS socket over loopback, as a client against `openssl s_server`, as a server against
 * `openssl s_client` and `curl`, and against itself. Certificates come from the shared test
 * authority through `ca()`, and a port is either probed free for a spawned peer or chosen by the
 * kernel at bind. Where our own socket serves, it runs in a second thread, because `connect`
 * performs the handshake and blocks until the other side answers. Such a thread must catch its own
 * errors and be joined before the test returns. Failures are checked by their message text, so
 * rewording an error in the socket code breaks these tests.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/ErrorOf.h"
#include "stdlib/net/SslSocket.h"
#include "stdlib/net/TestCa.h"

namespace brindle::net {
namespace {

using brindle::test::Peer;
using brindle::test::shell;
using brindle::test::shellQuoted;
using brindle::test::TestCa;

// A failed setup is reported with openssl's output in whichever test asks first and in those after
// it. It is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value, so the caller still runs on.
const TestCa& ca() {
  const TestCa& c = TestCa::get();
  EXPECT_TRUE(c.ok()) << c.error();
  return c;
}

// Reads the raw bytes of a file, giving an empty string if it cannot be opened. It supplies PEM
// text to the call that takes contents instead of a path.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a TLS client sees of `openssl s_server`, whose default certificate is "other.test" and
// which presents "localhost" to a client that asks for that name.
TEST(SslSocketThread, ClientAgainstOpensslServer) {
  const TestCa& c = ca();
  int port = Peer::freePort();
  // With `-rev` the server sends each line back reversed, which is why "brindle" returns as
  // "eldnirb" below.
  Peer server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", c.path("other.test.crt"),
               "-key", c.path("other.test.key"), "-servername", "localhost", "-cert2", c.path("localhost.crt"),
               "-key2", c.path("localhost.key"), "-rev", "-quiet"});
  // The peer starts in the background, so connecting straight away could be refused and look like
  // a TLS failure.
  ASSERT_TRUE(Peer::listening(port));
  struct Case {
    const char* what;
    Value verify;
    std::string caFile;  // empty: the system's roots
    Value hostname;      // null: the connect host name
    std::string connectTo;
    std::string expected;  // the served certificate's name, or the start of the error
  };
  // The served name tells which certificate was picked. For "no verification" the client asks for
  // wrong.test, which is not the server's second name, so it gets the default other.test, and
  // neither the name nor the stranger authority stops it.
  const Case cases[] = {
      {"verified, the connect host is the server name", true, c.ca(), Value(), "localhost", "localhost"},
      {"an explicit server name picks the other certificate", true, c.ca(), "other.test", "127.0.0.1", "other.test"},
      {"a name the certificate lacks", true, c.ca(), "wrong.test", "127.0.0.1",
       "TLS handshake failed: the certificate does not verify"},
      {"an untrusted authority", true, c.path("stranger.crt"), Value(), "localhost",
       "TLS handshake failed: the certificate does not verify"},
      {"the system's roots do not know the test authority", true, "", Value(), "localhost",
       "TLS handshake failed: the certificate does not verify"},
      {"no verification", false, c.path("stranger.crt"), "wrong.test", "127.0.0.1", "other.test"},
      {"optional verification goes on", Value(), c.path("stranger.crt"), Value(), "localhost", "localhost"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto s = std::make_shared<SslSocket>();
    s->setTimeout(Value(5.0));
    s->verifyCert = k.verify;
    if (!k.caFile.empty()) s->setCA(Value(k.caFile));
    s->setHostname(k.hostname);
    std::string got;
    try {
      s->connect(Value(k.connectTo), port);
      EXPECT_TRUE(s->handshakeDone);
      // Without an explicit name the socket takes the connect host as its server name; an explicit
      // one survives the connect.
      EXPECT_EQ(s->hostname.toString(), k.hostname.isNull() ? k.connectTo : k.hostname.toString());
      got = s->peerCertificate()->commonName();
      s->write("brindle\n");
      EXPECT_EQ(s->input()->readLine(), "eldnirb");
      s->close();
    } catch (const Error& e) {
      // Cutting the message to the expected length lets one comparison below serve both outcomes.
      // If a case expecting "localhost" fails instead, `got` becomes "TLS hands", which still
      // differs.
      got = e.message().substr(0, k.expected.size());
      EXPECT_LT(s->fd(), 0) << "a failed handshake closes the connection";
    }
    EXPECT_EQ(got, k.expected);
  }
}

// Every AEAD suite a client offers, against `openssl s_server` held to that one suite: lines of
// many lengths (a block and a byte, a full 1 KB message, several KB) come back reversed, so
// records are sealed and opened the way OpenSSL does both ways.
TEST(SslSocket, EachAeadSuiteAgainstOpenssl) {
  const TestCa& c = ca();
  // Each pair holds OpenSSL's name for a suite, used to restrict the server, and the name
  // `cipherSuite()` reports for the same one.
  const std::pair<const char*, const char*> suites[] = {
      {"ECDHE-ECDSA-AES128-CCM", "TLS-ECDHE-ECDSA-WITH-AES-128-CCM"},
      {"ECDHE-ECDSA-AES256-CCM", "TLS-ECDHE-ECDSA-WITH-AES-256-CCM"},
      {"ECDHE-ECDSA-AES128-GCM-SHA256", "TLS-ECDHE-ECDSA-WITH-AES-128-GCM-SHA256"},
      {"ECDHE-ECDSA-AES256-GCM-SHA384", "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384"},
      {"ECDHE-ECDSA-CHACHA20-POLY1305", "TLS-ECDHE-ECDSA-WITH-CHACHA20-POLY1305-SHA256"},
  };
  for (const auto& [openssl, ours] : suites) {
    SCOPED_TRACE(ours);
    int port = Peer::freePort();
    // `-tls1_2` is needed because `-cipher` governs suites only up to TLS 1.2; a 1.3 connection
    // would ignore the restriction. The peer ends with each loop turn, before the next suite
    // starts its own.
    Peer server({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                 c.path("localhost.crt"), "-key", c.path("localhost.key"), "-tls1_2", "-cipher", openssl, "-rev",
                 "-quiet"});
    ASSERT_TRUE(Peer::listening(port));
    auto s = std::make_shared<SslSocket>();
    s->setTimeout(Value(5.0));
    s->setCA(Value(c.ca()));
    s->connect(Value("localhost"), port);
    EXPECT_EQ(s->cipherSuite(), ours);
    for (size_t n : {1, 17, 1023, 4000}) {
      std::string line(n, '\0');
      // Only letters are produced, so no newline can split the line early. The length shifts the
      // pattern: 17 starts "ryf" (17, 24, then 31 % 26 = 5).
      for (size_t i = 0; i < n; ++i) line[i] = static_cast<char>('a' + (i * 7 + n) % 26);
      s->write(line + "\n");
      EXPECT_EQ(s->input()->readLine(), std::string(line.rbegin(), line.rend())) << n;
    }
    s->close();
  }
}

// Our TLS server: `openssl s_client` and `curl` talk to it, and the name a client asks for
// picks the certificate.
TEST(SslSocketThread, ServerAnswersOpensslAndCurl) {
  const TestCa& c = ca();
  auto server = std::make_shared<SslSocket>();
  server->verifyCert = false;  // no client certificates
  server->setCertificate(Value(c.path("localhost.crt")), Value(c.path("localhost.key")));
  // The default pair above is given as file paths, this one as PEM text. The wildcard covers
  // other.test, while localhost does not match it and gets the default pair.
  server->addSNICertificate(Value("*.test"), Value(slurp(c.path("other.test.crt"))), Value(slurp(c.path("other.test.key"))));
  server->bind(Value("127.0.0.1"), 0);
  server->listen(4);
  server->setTimeout(Value(20.0));
  int port = static_cast<int>(server->host()->get("port").toInt());
  std::thread serve([server] {
    // Three turns match the two `s_client` runs and the one `curl` below. Adding a client means
    // raising this count, or it goes unanswered.
    for (int i = 0; i < 3; ++i) {
      try {
        auto conn = server->accept();
        conn->setTimeout(Value(10.0));
        auto in = conn->input();
        std::string line = in->readLine();
        if (line.rfind("GET ", 0) == 0) {
          // The request headers are read up to the blank line before answering, since closing a
          // TCP connection with unread input can reset it and lose the reply.
          while (!in->readLine().empty()) {
          }
          conn->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        } else {
          conn->write("pong " + line + "\n");
        }
        conn->close();
      } catch (const Error& e) {
        // The error is caught here because an exception leaving a thread's function ends the whole
        // test program.
        ADD_FAILURE() << "server: " << e.message();
      }
    }
  });
  std::string target = "127.0.0.1:" + std::to_string(port);
  auto sClient = [&](const std::string& name) {
    // `-ign_eof` keeps `s_client` reading after `printf` closes its input; without it the client
    // could quit before the pong arrives. `-verify_return_error` turns a bad chain into a failed
    // connection.
    return shell("printf 'ping\\n' | timeout 10 openssl s_client -connect " + target + " -servername " + name +
                 " -CAfile " + shellQuoted(c.ca()) + " -verify_return_error -ign_eof");
  };
  auto plain = sClient("localhost");
  EXPECT_NE(plain.output.find("pong ping"), std::string::npos) << plain.output;
  EXPECT_NE(plain.output.find("Verify return code: 0 (ok)"), std::string::npos) << plain.output;
  EXPECT_NE(plain.output.find("subject=CN = localhost"), std::string::npos) << plain.output;
  auto sni = sClient("other.test");
  EXPECT_NE(sni.output.find("subject=CN = other.test"), std::string::npos) << sni.output;
  EXPECT_NE(sni.output.find("pong ping"), std::string::npos) << sni.output;
  auto curl = shell("curl -sS --max-time 10 --cacert " + shellQuoted(c.ca()) + " --resolve localhost:" +
                    std::to_string(port) + ":127.0.0.1 https://localhost:" + std::to_string(port) + "/");
  EXPECT_EQ(curl.output, "hello");
  EXPECT_EQ(curl.code, 0);
  serve.join();
  server->close();
}

// A connection that ends in the middle of a record must be reported as an error and not as a
// normal end of stream.
TEST(SslSocketThread, TruncatedRecordIsAnError) {
  const TestCa& c = ca();
  auto server = std::make_shared<SslSocket>();
  server->verifyCert = false;
  server->setCertificate(Value(c.path("localhost.crt")), Value(c.path("localhost.key")));
  server->bind(Value("127.0.0.1"), 0);
  server->listen(1);
  int port = static_cast<int>(server->host()->get("port").toInt());
  std::thread serve([server] {
    auto conn = std::static_pointer_cast<SslSocket>(server->accept());
    conn->setTimeout(Value(5.0));
    conn->handshake();
    // This goes out as a proper record; the bytes after it are sent on the raw descriptor, past
    // the TLS layer, so that the record can be cut short.
    conn->write("whole");
    // An application record header that promises 64 bytes, and 10 of them.
    const uint8_t cut[] = {0x17, 0x03, 0x03, 0x00, 0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ::send(conn->fd(), cut, sizeof cut, MSG_NOSIGNAL);
    ::shutdown(conn->fd(), SHUT_RDWR);
  });
  auto client = std::make_shared<SslSocket>();
  client->setTimeout(Value(5.0));
  client->setCA(Value(c.ca()));
  client->connect(Value("localhost"), port);
  // Reading exactly five bytes uses up the whole record, so the next read is the one that meets
  // the cut.
  EXPECT_EQ(client->input()->readString(5), "whole");
  EXPECT_EQ(errorOf([&] { client->input()->readByte(); }), "Truncated TLS record: the connection ended inside a record");
  serve.join();
}

TEST(SslSocketThread, ExpiredCertificateFailsVerification) {
  const TestCa& c = ca();
  auto server = std::make_shared<SslSocket>();
  server->verifyCert = false;
  server->setCertificate(Value(c.path("expired.crt")), Value(c.path("expired.key")));
  server->bind(Value("127.0.0.1"), 0);
  server->listen(1);
  int port = static_cast<int>(server->host()->get("port").toInt());
  std::thread serve([server] {
    auto conn = std::static_pointer_cast<SslSocket>(server->accept());
    conn->setTimeout(Value(5.0));
    // The handshake error is expected on this side too; `errorOf` absorbs it so that it cannot
    // leave the thread.
    errorOf([&] { conn->handshake(); });  // the client gives up
  });
  auto client = std::make_shared<SslSocket>();
  client->setTimeout(Value(5.0));
  client->setCA(Value(c.ca()));
  std::string error = errorOf([&] { client->connect(Value("localhost"), port); });
  // The first check would also pass for an unknown authority or a wrong name, so the second one
  // pins the failure to the date.
  EXPECT_NE(error.find("does not verify"), std::string::npos) << error;
  EXPECT_NE(error.find("expired"), std::string::npos) << error;
  serve.join();
}

TEST(SslSocket, FaultsAndCertificates) {
  const TestCa& c = ca();
  // A server that accepts the connection and never says a word.
  auto silent = std::make_shared<Socket>();
  silent->bind(Value("127.0.0.1"), 0);
  // Nothing calls `accept`, but the kernel completes TCP connections into the backlog. The clients
  // below therefore connect and then wait for a TLS answer that never comes.
  silent->listen(4);
  int port = static_cast<int>(silent->host()->get("port").toInt());
  auto waiting = std::make_shared<SslSocket>();
  waiting->setTimeout(Value(0.2));
  EXPECT_EQ(errorOf([&] { waiting->connect(Value("127.0.0.1"), port); }), "Timeout");

  auto nonBlocking = std::make_shared<SslSocket>();
  nonBlocking->setBlocking(false);
  nonBlocking->connect(Value("127.0.0.1"), port);  // returns with the handshake under way
  EXPECT_FALSE(nonBlocking->handshakeDone);
  EXPECT_EQ(errorOf([&] { nonBlocking->handshake(); }), "Blocked");
  // Reading needs a finished handshake, so it is blocked in the same way as asking for the
  // handshake directly.
  EXPECT_EQ(errorOf([&] { nonBlocking->input()->readByte(); }), "Blocked");
  nonBlocking->close();

  // The certificate must be set before `bind`, the order the server tests above follow.
  EXPECT_EQ(errorOf([] { SslSocket().bind(Value("127.0.0.1"), 0); }),
            "A TLS server needs a certificate and its key (setCertificate)");
  // The PEM frame is well formed but holds only three zero bytes, so decoding the certificate is
  // what fails. Only the fixed prefix is compared, here and for the key.
  EXPECT_EQ(errorOf([] { SslSocket().setCA(Value("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")); })
                .substr(0, 20),
            "Invalid certificate:");
  EXPECT_EQ(errorOf([] { SslSocket().setCertificate(Value(), Value("/no/such.key")); }).substr(0, 33),
            "Cannot load the key /no/such.key:");

  auto cert = Certificate::loadFile(c.path("localhost.crt"));
  EXPECT_EQ(cert->subject(Value("CN")).toString(), "localhost");
  EXPECT_EQ(cert->subject(Value("O")).toString(), "Brindle Tests");
  EXPECT_TRUE(cert->subject(Value("OU")).isNull());
  EXPECT_EQ(cert->subject(Value()).toString(), "CN=localhost, O=Brindle Tests");
  EXPECT_EQ(cert->issuer(Value("CN")).toString(), "Brindle Test CA");
  // The names keep their order in the certificate, and the IP address comes back as text.
  EXPECT_EQ(cert->altNames(), (std::vector<std::string>{"localhost", "127.0.0.1"}));
  EXPECT_GT(cert->notAfter()->getTime(), cert->notBefore()->getTime());
  EXPECT_LT(cert->notBefore()->getTime(), sys::Date::now()->getTime());
  // The file holds one certificate, so the chain ends here, whereas the system's roots below form
  // a longer chain.
  EXPECT_EQ(cert->next(), nullptr);
  auto roots = Certificate::loadDefaults();
  ASSERT_TRUE(roots);
  EXPECT_TRUE(roots->next());
}

}  // namespace
}  // namespace brindle::net
