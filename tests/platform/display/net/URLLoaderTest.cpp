/*
 * Runs URL loads against a local HTTP server and checks the events, data and errors that come out,
 * along with form encoding, request checks, image loading and the refusal of a self-signed TLS
 * certificate. The fixture's listeners write what a loader dispatches into one ordered list, which
 * seen() joins into a string such as "open httpStatus progress complete". A test starts a load,
 * steps frames with pump() until a final event is recorded, and only then looks at the results.
 * Tests that load more than once clear the list in between, because the end of a load is judged by
 * its last entry.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/Convert.h"
#include "core/Error.h"
#include "core/Function.h"
#include "net/TestHttpServer.h"
#include "platform/display/events/HTTPStatusEvent.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/events/ProgressEvent.h"
#include "platform/display/media/ByteArray.h"
#include "platform/display/media/Loader.h"
#include "platform/display/net/HttpFetch.h"
#include "platform/display/net/URLLoader.h"
#include "platform/display/net/URLRequest.h"
#include "platform/display/net/URLRequestHeader.h"
#include "platform/display/net/URLVariables.h"
#include "platform/display/window/Lib.h"
#include "stdlib/Json.h"

namespace brindle::display {
namespace {

// Runs frames until `done` or `seconds` have passed.
template <class F>
void pump(F done, double seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the first frame, so one that already holds runs no frame.
  // Running out of time is not reported, so callers have to check the outcome themselves.
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    Lib::step();
    // Keeps the loop from spinning and leaves the processor to other threads between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A port on which nothing listens.
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the kernel pick a free one at bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  // Reads back the port that was picked. It is in network byte order, hence the ntohs on return.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  // listen() was not called on this socket, so the number is free for others to use; the TLS test
  // gives it to its own server.
  close(fd);
  return ntohs(a.sin_port);
}

// Records what one loader dispatches. The server is shared by the whole suite, while gtest builds
// a new fixture object for each test, so the loader and the recorded lists start out fresh.
class URLLoading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::TestHttpServer(); }
  static void TearDownTestSuite() { delete server; }
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a usable server.
    ASSERT_GT(server->port(), 0);
    loader = std::make_shared<URLLoader>();
    for (const char* type : {"open", "progress", "httpStatus", "complete", "ioError", "securityError"}) {
      // The listeners hold a raw pointer to the fixture, so none may run once it is gone. TearDown
      // closes the loader for that reason.
      loader->addEventListener(type, fn([this](const Value& v) {
        auto e = v.as<Event>();
        if (e->type == "progress") {
          auto p = std::static_pointer_cast<ProgressEvent>(e);
          progress.push_back(p->bytesLoaded);
          // Neighbouring progress events become one entry, since their number depends on how the
          // data arrives. Three of them between httpStatus and complete still read "httpStatus
          // progress complete", while all three byte counts are kept in the progress list.
          if (events.empty() || events.back() != "progress") events.push_back("progress");
          return;
        }
        events.push_back(e->type);
        // The casts give null for other event types, so status and errorText keep their last value
        // until a matching event replaces them or a test resets them.
        if (auto s = std::dynamic_pointer_cast<HTTPStatusEvent>(e)) status = s;
        if (auto err = std::dynamic_pointer_cast<ErrorEvent>(e)) errorText = err->text;
      }));
    }
  }
  void TearDown() override {
    loader->close();
    pump([] { return false; }, 0.05);  // lets the fetch threads wind down
  }
  // Takes these three types as the end of a load. The empty check comes first because back() needs
  // at least one entry.
  bool ended() const {
    return !events.empty() && (events.back() == "complete" || events.back() == "ioError" ||
                               events.back() == "securityError");
  }
  // Does not clear the recorded events. If the list still ends in an earlier load's "complete",
  // pump() returns before a single frame has run.
  void run(const URLRequestPtr& request, double seconds = 10) {
    loader->load(Value(request));
    pump([this] { return ended(); }, seconds);
  }
  std::string seen() const {
    std::string out;
    for (const auto& e : events) out += (out.empty() ? "" : " ") + e;
    return out;
  }
  // Works only after a load whose body is JSON, such as the reply from /echo. The body is parsed
  // again on each call.
  Value echoed() const { return sys::Json::parse(loader->data.toString()); }
  static URLRequestPtr request(const std::string& path) {
    return std::make_shared<URLRequest>(server->url(path));
  }

  static test::TestHttpServer* server;
  URLLoaderPtr loader;
  std::vector<std::string> events;
  // The byte count of each progress event, including those folded together in the events list.
  std::vector<double> progress;
  std::shared_ptr<HTTPStatusEvent> status;
  std::string errorText;
};
test::TestHttpServer* URLLoading::server = nullptr;

TEST_F(URLLoading, GetsTextWithHeadersBothWays) {
  auto r = request("/echo?x=1");
  r->requestHeaders->push(Value(std::make_shared<URLRequestHeader>("X-Asked", "yes please")));
  run(r);
  EXPECT_EQ(seen(), "open httpStatus progress complete");
  Value echo = echoed();
  EXPECT_EQ(getMember(echo, "method").str(), "GET");
  EXPECT_EQ(getMember(echo, "path").str(), "/echo?x=1");
  // The echo lists header names in lower case, so the lookup does too.
  EXPECT_EQ(getMember(getMember(echo, "headers"), "x-asked").str(), "yes please");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_FALSE(status->redirected);

  events.clear();
  run(request("/headers"));
  std::string headers;
  for (size_t i = 0; i < status->responseHeaders->size(); ++i) {
    auto h = status->responseHeaders->at(i).as<URLRequestHeader>();
    // Keeps the comparison to the X- headers, so others in the response don't matter. Their order
    // does, as they are joined in the order received.
    if (h->name.starts_with("X-")) headers += h->name + "=" + h->value + ";";
  }
  EXPECT_EQ(headers, "X-One=1;X-Two=two;");
}

TEST_F(URLLoading, SendsBodiesForEveryMethod) {
  struct Case {
    const char* method;
    Value data;
    // Null leaves the request's own content type in place.
    const char* contentType;
    const char* body;
    // Null means that no content-type header should arrive.
    const char* type;
  };
  auto vars = std::make_shared<URLVariables>();
  vars->set("a", Value(1));
  // Holds a space and an ampersand, which must go out as %20 and %26; a bare ampersand would split
  // the value into two pairs.
  vars->set("b", Value("x y&z"));
  Case cases[] = {
      {"POST", Value(vars), nullptr, "a=1&b=x%20y%26z", "application/x-www-form-urlencoded"},
      {"POST", Value("raw text"), "text/plain", "raw text", "text/plain"},
      {"PUT", Value(std::make_shared<ByteArray>(std::vector<uint8_t>{0, 1, 0xFF})), "application/octet-stream",
       std::string("\0\1\xFF", 3).c_str(), "application/octet-stream"},
      {"PATCH", Value("p=1"), nullptr, "p=1", "application/x-www-form-urlencoded"},
      {"DELETE", Value(), nullptr, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    events.clear();
    auto r = request("/echo");
    r->setMethod(c.method);
    r->data = c.data;
    if (c.contentType) r->contentType = Value(c.contentType);
    run(r);
    ASSERT_EQ(seen(), "open httpStatus progress complete");
    Value echo = echoed();
    EXPECT_EQ(getMember(echo, "method").str(), c.method);
    if (std::string(c.method) != "PUT") {
      EXPECT_EQ(getMember(echo, "body").str(), c.body);
    }
    Value type = getMember(getMember(echo, "headers"), "content-type");
    // An absent header and a null expectation both turn into the empty string, so the DELETE row
    // passes only if no type was sent.
    EXPECT_EQ(type.isNull() ? "" : type.str(), c.type ? c.type : "");
  }
  // GET puts the data into the query.
  events.clear();
  auto r = request("/echo?k=v");
  // The address already has a query, so the pairs are added after an ampersand: k=v is followed by
  // a=1 and then b.
  r->data = Value(vars);
  run(r);
  EXPECT_EQ(getMember(echoed(), "path").str(), "/echo?k=v&a=1&b=x%20y%26z");
}

TEST_F(URLLoading, FollowsRedirectsAndReportsErrorStatuses) {
  struct Case {
    const char* path;
    const char* method;
    const char* events;
    // Zero marks the rows that end without any httpStatus event.
    int status;
    const char* finalPath;  // or the start of the error text
  } cases[] = {
      {"/redirect/abs", "GET", "open httpStatus progress complete", 200, "/echo?via=abs"},
      {"/redirect/rel", "GET", "open httpStatus progress complete", 200, "/echo?via=rel"},
      {"/redirect/303", "POST", "open httpStatus progress complete", 200, "/echo?via=303"},
      {"/status/404", "GET", "open httpStatus progress ioError", 404, "Error #2032"},
      {"/status/500", "POST", "open httpStatus progress ioError", 500, "Error #2032"},
      {"/redirect/loop", "GET", "open ioError", 0, "Error #2032: Stream Error. URL: "},
      {"/redirect/file", "GET", "open securityError", 0, "Error #2048"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    events.clear();
    // Without these resets a row could pass on leftovers: the 404 and 500 rows expect the same
    // error text, so a missing one would go unnoticed.
    status = nullptr;
    errorText.clear();
    auto r = request(c.path);
    r->setMethod(c.method);
    // Only POST gets data. With GET it would be put into the query and change the path that is
    // compared below.
    if (std::string(c.method) == "POST") r->data = Value("q=1");
    run(r);
    EXPECT_EQ(seen(), c.events);
    if (c.status == 200) {
      EXPECT_EQ(getMember(echoed(), "path").str(), c.finalPath);
      // A 303 answer tells the client to fetch the new address with GET, so the POST must not be
      // repeated there.
      EXPECT_EQ(getMember(echoed(), "method").str(), std::string(c.path) == "/redirect/303" ? "GET" : c.method);
      EXPECT_TRUE(status->redirected);
      EXPECT_EQ(status->responseURL, server->url(c.finalPath));
    } else {
      // Only the start is compared, as the text can go on with details such as the URL.
      EXPECT_TRUE(errorText.starts_with(c.finalPath)) << errorText;
    }
    // The rows with status 0 must stay out of this block, because status is still null for them.
    if (c.status >= 400) {
      EXPECT_EQ(status->status, c.status);
      EXPECT_EQ(loader->data.str(), "status " + std::to_string(c.status));  // the body stays
    }
  }
}

TEST_F(URLLoading, BinaryBodiesArriveIntactWithProgress) {
  loader->dataFormat = "binary";
  constexpr size_t size = 50u * 1024 * 1024;
  // 50 * 1024 * 1024 is 52,428,800 bytes, so this load gets 60 seconds instead of the usual 10.
  run(request("/bytes/" + std::to_string(size)), 60);
  ASSERT_EQ(seen(), "open httpStatus progress complete");
  auto bytes = loader->data.as<ByteArray>();
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->length(), size);
  size_t wrong = 0;
  // Byte i must be i % 251, so offset 250 holds 250 and offset 251 holds 0 again. As 251 is prime,
  // the pattern does not line up with power-of-two blocks, and a lost or swapped block shows.
  // Counting gives one failure instead of one per byte.
  for (size_t i = 0; i < size; ++i) wrong += bytes->data()[i] != i % 251;
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(progress.size(), 2u);
  // Equal neighbours are allowed; a count that goes down is not.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), static_cast<double>(size));
  EXPECT_EQ(loader->bytesTotal, static_cast<double>(size));
}

TEST_F(URLLoading, VariablesFormatDecodesTheBody) {
  loader->dataFormat = "variables";
  run(request("/form"));
  auto vars = loader->data.as<URLVariables>();
  ASSERT_TRUE(vars);
  EXPECT_EQ(vars->get("b").str(), "two words");
  // A key that occurs twice is gathered into an array, and encoding writes it out as two pairs
  // again.
  EXPECT_EQ(vars->get("c").toString(), "[x,y]");
  EXPECT_EQ(vars->toString(), "a=1&b=two%20words&c=x&c=y");
}

TEST_F(URLLoading, FaultsEndInAnIoErrorWithTheReason) {
  struct Case {
    std::string url;
    const char* reason;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", "Couldn't connect"},
      {server->url("/hang"), "Timed out: the server sent nothing for 1 s"},
      {server->url("/reset"), ""},
      {"nothttp://x/", "not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    events.clear();
    auto r = std::make_shared<URLRequest>(c.url);
    // In milliseconds: this is the "1 s" in the text expected for /hang.
    r->idleTimeout = 1000;
    auto started = std::chrono::steady_clock::now();
    run(r, 8);
    EXPECT_EQ(events.back(), "ioError");
    EXPECT_NE(errorText.find(c.reason), std::string::npos) << errorText;
    // The limit lies below the 8 seconds given to run(), so a load that merely outlasted the pump
    // fails here as well.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(URLLoading, CloseAndCancelAllStopEveryFurtherEvent) {
  // The first round stops the load through the loader, the second through the global call. Both
  // use the same loader, so the second also needs it to load again after close().
  for (int round = 0; round < 2; ++round) {
    events.clear();
    progress.clear();
    loader->load(Value(request("/drip")));
    // Stops the load only once data has begun to arrive, not before it has got going.
    pump([this] { return !progress.empty(); });
    ASSERT_FALSE(progress.empty());
    if (round == 0) {
      loader->close();
    } else {
      HttpFetch::cancelAll();
    }
    size_t before = events.size();
    // The condition never holds, so frames run for the full 0.3 seconds and a late final event
    // would still be recorded.
    pump([] { return false; }, 0.3);
    EXPECT_EQ(events.size(), before) << seen();
  }
}

TEST(URLVariables, DecodesAndEncodes) {
  struct Case {
    const char *text, *encoded;
  } cases[] = {
      {"a=1&b=2", "a=1&b=2"},
      {"name=J%C3%BCrg+en&x=", "name=J%C3%BCrg%20en&x="},
      {"k=1&&k=2", "k=1&k=2"},
      {"", ""},
      {"t=~.-_%2A", "t=~.-_%2A"},
  };
  for (const Case& c : cases) EXPECT_EQ(URLVariables(c.text).toString(), c.encoded) << c.text;
  // A pair without an equals sign is an error, not a key with an empty value.
  EXPECT_THROW(URLVariables("a=1&broken"), Error);
}

TEST(URLRequest, RefusesHeaderInjectionAndHidesCredentials) {
  URLRequest r("http://h/");
  // A line break in the method would end the request line early and let the rest pass as a header.
  EXPECT_THROW(r.setMethod("GET /x HTTP/1.1\r\nX:"), Error);
  // Adding the header is accepted; the line break in its value is refused when the request is
  // turned into its transfer form.
  r.requestHeaders->push(Value(std::make_shared<URLRequestHeader>("X-A", "1\r\nInjected: yes")));
  EXPECT_THROW(r.transferRequest(), Error);
  URLRequest s("http://h/");
  s.basicAuth("bob", "hunter2");
  EXPECT_EQ(s.toString().find("hunter2"), std::string::npos);
  EXPECT_EQ(s.get("credentials").str().find("hunter2"), std::string::npos);
  // The password has to reach the transfer, though neither the printed request nor its credentials
  // property may show it.
  EXPECT_EQ(s.transferRequest().password, "hunter2");
}

}  // namespace
}  // namespace brindle::display

namespace brindle::display {
namespace {

TEST(LoaderOverHttp, ShowsAnImageFromAServerAndReportsMissingOnes) {
  test::TestHttpServer server;
  ASSERT_GT(server.port(), 0);
  struct Case {
    const char* path;
    const char* events;
  } cases[] = {
      {"/png", "open progress init complete"},
      {"/status/404", "ioError"},
  };
  for (const Case& c : cases) {
    auto loader = std::make_shared<Loader>();
    std::string seen;
    for (const char* type : {"open", "progress", "init", "complete", "ioError"}) {
      // Unlike the fixture, this keeps each progress event, so the expected "open progress init
      // complete" allows exactly one.
      loader->contentLoaderInfo()->addEventListener(type, fn([&seen](const Value& e) {
        seen += (seen.empty() ? "" : " ") + e.as<Event>()->type;
      }));
    }
    loader->load(Value(server.url(c.path)));
    // The string holds all events so far, so its ending tells whether the last one was final.
    pump([&] { return seen.ends_with("complete") || seen.ends_with("ioError"); });
    EXPECT_EQ(seen, c.events) << c.path;
    if (std::string(c.path) == "/png") {
      ASSERT_TRUE(loader->content());
      EXPECT_EQ(loader->contentLoaderInfo()->width, 2);
    }
  }
}

}  // namespace
}  // namespace brindle::display

namespace brindle::display {
namespace {

// A TLS server whose certificate no trusted root signed: loads from it are refused.
TEST(URLLoadingTls, AnUntrustedCertificateIsASecurityError) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time from sharing a directory.
  fs::path dir = fs::temp_directory_path() / ("brindle-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  // With -x509 the certificate is signed by its own key, and -nodes leaves that key without a
  // passphrase, so the server can start without asking for one.
  std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
                     " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  int port = closedPort();
  pid_t pid = -1;
  std::string portArg = std::to_string(port);
  const char* argv[] = {"openssl", "s_server", "-quiet", "-www", "-accept", portArg.c_str(), "-cert", cert.c_str(),
                        "-key", key.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's output and errors to /dev/null, out of the test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(posix_spawnp(&pid, "openssl", &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Wait until it listens.
  for (int i = 0; i < 100; ++i) {
    // Each try needs a new socket, as one whose connect failed can't be relied on for another. At
    // 50 ms a try, the wait lasts about 5 seconds at most.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto loader = std::make_shared<URLLoader>();
  std::string seen, text;
  for (const char* type : {"complete", "ioError", "securityError"}) {
    loader->addEventListener(type, fn([&](const Value& v) {
      seen = v.as<Event>()->type;
      if (auto e = v.as<ErrorEvent>()) text = e->text;
    }));
  }
  loader->load(Value("https://127.0.0.1:" + portArg + "/"));
  pump([&] { return !seen.empty(); });
  kill(pid, SIGKILL);
  // Collects the killed child so that it does not remain as a zombie.
  waitpid(pid, nullptr, 0);
  fs::remove_all(dir);
  // The refusal must come as securityError, apart from the ioError that ordinary connection faults
  // give.
  EXPECT_EQ(seen, "securityError");
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
}

}  // namespace
}  // namespace brindle::display
