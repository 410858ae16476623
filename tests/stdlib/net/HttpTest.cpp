/*
 * Sends HTTP requests to a local test server and checks which callbacks ran, in which order and
 * with what. `client` ties a request's callbacks to a `Seen`, whose `text()` turns the calls into
 * one comparable string. A request started through `offLoop` has finished when the call returns;
 * one started on the test's own thread runs in the background and delivers only while `pump` steps
 * frames. The server is shared by the suite and the proxy by the process, so a test that sets the
 * proxy must clear it again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/Convert.h"
#include "core/Error.h"
#include "core/Function.h"
#include "host/LuaManager.h"
#include "net/TestHttpServer.h"
#include "platform/display/window/Lib.h"
#include "stdlib/BytesOutput.h"
#include "stdlib/Json.h"
#include "stdlib/net/Http.h"

namespace brindle::net {
namespace {

// What the callbacks of one request saw.
struct Seen {
  std::vector<std::string> calls;
  std::string data, error;
  BytesPtr bytes;
  // Gives for example "status 200 data", so one comparison covers which callbacks ran, how often
  // and in what order. `onBytes` leaves no trace here.
  std::string text() const {
    std::string out;
    for (const auto& c : calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }
};

// The callbacks hold `seen` by reference, so it has to outlive the request; the tests declare it
// first.
HttpPtr client(const std::string& url, Seen& seen) {
  auto h = std::make_shared<Http>(url);
  h->onStatus = fn([&seen](int status) { seen.calls.push_back("status " + std::to_string(status)); });
  h->onData = fn([&seen](const std::string& d) {
    seen.calls.push_back("data");
    seen.data = d;
  });
  h->onError = fn([&seen](const std::string& e) {
    seen.calls.push_back("error");
    seen.error = e;
  });
  return h;
}

// Runs `body` on a thread that is not the frame loop's, where requests run in place.
template <class F>
void offLoop(F body) {
  // `get` waits for the thread, which is why bodies may capture locals by reference, and it
  // rethrows what the body threw.
  std::async(std::launch::async, body).get();
}

// Returns without a sign of whether `done` or the deadline ended it, so callers check the outcome
// themselves. A `done` that stays false simply runs frames for the given time.
template <class F>
void pump(F done, double seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    display::Lib::step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class NetHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::TestHttpServer(); }
  static void TearDownTestSuite() { delete server; }
  static test::TestHttpServer* server;
};
test::TestHttpServer* NetHttp::server = nullptr;

// Looks one or two levels deep into the server's JSON echo: `field(data, "headers", "x-once")` is
// the member `x-once` of `headers`.
Value field(const std::string& json, const char* a, const char* b = nullptr) {
  Value v = getMember(sys::Json::parse(json), a);
  return b ? getMember(v, b) : v;
}

TEST_F(NetHttp, RequestsWithHeadersParametersAndBodies) {
  struct Case {
    const char* what;
    std::function<void(Http&)> setUp;
    const char* method;
    const char* path;
    const char* body;
    const char* contentType;
  } cases[] = {
      {"get with parameters", [](Http& h) { h.setParameter("q", "a b"); h.addParameter("q", "c"); },
       "GET", "/echo?q=a%20b&q=c", "", ""},
      {"post form", [](Http& h) { h.setParameter("x", "1&2"); h.request(true); }, "POST", "/echo", "x=1%262", "application/x-www-form-urlencoded"},
      {"post raw", [](Http& h) { h.setHeader("Content-Type", "text/plain"); h.setPostData(Value("raw")); h.request(true); },
       "POST", "/echo", "raw", "text/plain"},
      {"put with body", [](Http& h) { h.setPostData(Value("{}")); h.customRequest(false, Value(), Value(), Value("PUT")); },
       "PUT", "/echo", "{}", "application/x-www-form-urlencoded"},
      {"custom method", [](Http& h) { h.customRequest(false, Value(), Value(), Value("PURGE")); }, "PURGE", "/echo", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    offLoop([&] {
      auto h = client(server->url("/echo"), seen);
      h->setHeader("X-Once", "first");
      h->setHeader("X-Once", "second");
      h->addHeader("X-Twice", "a");
      h->addHeader("X-Twice", "b");
      c.setUp(*h);
      // Some cases already send their request in `setUp`. Requests run in place here, so an empty
      // list of calls means that nothing was sent yet; without this check those cases would send
      // twice.
      if (seen.calls.empty()) h->request(false);
      EXPECT_EQ(h->responseHeaders->get("Content-Type").str(), "application/json");
    });
    ASSERT_EQ(seen.text(), "status 200 data") << seen.error;
    EXPECT_EQ(field(seen.data, "method").str(), c.method);
    EXPECT_EQ(field(seen.data, "path").str(), c.path);
    EXPECT_EQ(field(seen.data, "body").str(), c.body);
    Value type = field(seen.data, "headers", "content-type");
    // A request without a body has no such header, and the table writes that as an empty string.
    EXPECT_EQ(type.isNull() ? "" : type.str(), c.contentType);
    EXPECT_EQ(field(seen.data, "headers", "x-once").str(), "second");
    EXPECT_EQ(field(seen.data, "headers", "x-twice").str(), "a, b");
  }
  // A line break in the value would start a second header line on the wire, so it is refused as
  // soon as it is set.
  EXPECT_THROW(Http("http://h/").setHeader("X", "1\r\nInjected: 1"), Error);
}

TEST_F(NetHttp, RedirectsStatusesBinaryAndFaults) {
  struct Case {
    std::string url;
    const char* calls;
    const char* expect;  // the echoed path, the error, or the body
  } cases[] = {
      {server->url("/redirect/abs"), "status 200 data", "/echo?via=abs"},
      {server->url("/redirect/rel"), "status 200 data", "/echo?via=rel"},
      {server->url("/status/404"), "status 404 error", "Http Error #404"},
      {server->url("/status/500"), "status 500 error", "Http Error #500"},
      {"http://127.0.0.1:1/", "error", "Couldn't connect"},
      {server->url("/hang"), "error", "Timed out"},
      {server->url("/redirect/file"), "error", "not http or https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Seen seen;
    std::string body;
    auto started = std::chrono::steady_clock::now();
    offLoop([&] {
      auto h = client(c.url, seen);
      // One second ends the `/hang` case; the 4-second check below shows that the time-out is what
      // stopped it.
      h->cnxTimeout = 1;
      h->request(false);
      // The body is kept even when the request ends in `onError`, as the 404 case checks further
      // down.
      body = h->responseData.isNull() ? "" : h->responseData.str();
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(seen.text(), c.calls);
    // With no error, `expect` is the whole echoed path; otherwise it is a part of the error text.
    if (seen.error.empty()) {
      EXPECT_EQ(field(seen.data, "path").str(), c.expect);
    } else {
      EXPECT_NE(seen.error.find(c.expect), std::string::npos) << seen.error;
    }
    if (std::string(c.calls).starts_with("status 404")) {
      EXPECT_EQ(body, "status 404");
    }
  }

  // Binary bodies arrive intact, in onBytes or streamed into an output (then not in onData).
  for (bool stream : {false, true}) {
    Seen seen;
    auto out = std::make_shared<io::BytesOutput>();
    offLoop([&] {
      auto h = client(server->url("/bytes/300000"), seen);
      h->onBytes = fn([&seen](const BytesPtr& b) { seen.bytes = b; });
      h->customRequest(false, stream ? Value(out) : Value(), Value(), Value());
    });
    EXPECT_EQ(seen.text(), stream ? "status 200" : "status 200 data");
    // Takes the streamed bytes from the output, so both ways share the checks that follow.
    if (stream) seen.bytes = out->getBytes();
    ASSERT_TRUE(seen.bytes);
    ASSERT_EQ(seen.bytes->length(), 300000u);
    size_t wrong = 0;
    // Byte i is i % 251. A lost or repeated block shifts the pattern, a block of 4096 by 80, and
    // so shows up. Counting gives one failure instead of thousands.
    for (size_t i = 0; i < 300000; ++i) wrong += seen.bytes->data()[i] != i % 251;
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(NetHttp, OnTheLoopThreadRequestsRunInTheBackgroundAndCancel) {
  Seen seen;
  auto h = client(server->url("/echo"), seen);
  h->request(false);
  EXPECT_TRUE(h->running());
  EXPECT_TRUE(seen.calls.empty());  // nothing arrives before a frame runs
  pump([&] { return !h->running(); });
  EXPECT_EQ(seen.text(), "status 200 data");

  for (int round = 0; round < 2; ++round) {
    Seen dripped;
    auto d = client(server->url("/drip"), dripped);
    d->request(false);
    // Gives the slow response time to get going, so that the request is stopped while under way.
    pump([] { return false; }, 0.2);
    if (round == 0) {
      d->cancel();
    } else {
      hlua::LuaManager::releaseSteps().closeUrlLoaders();  // what the end of a run does
    }
    // Keeps stepping frames after the stop, since a late callback could only be delivered there.
    // Not even a status or an error may arrive.
    pump([] { return false; }, 0.3);
    EXPECT_EQ(dripped.text(), "");
  }
}

TEST_F(NetHttp, TheProcessProxyCarriesEveryRequestUntilCleared) {
  Http::setProxy(Value(Record::make({{"host", "127.0.0.1"}, {"port", server->port()}})));
  Seen seen;
  // Names under `.invalid` never resolve, so an answer can only have come through the proxy. The
  // echoed path is the full URL because that is what a client sends to a proxy.
  offLoop([&] { client("http://example.invalid/echo", seen)->request(false); });
  // Comes before the assertion that can leave the test early, so the setting does not leak into
  // later tests.
  hlua::LuaManager::releaseSteps().clearHttpProxy();  // what the end of a run does
  EXPECT_TRUE(Http::proxy().isNull());
  ASSERT_EQ(seen.text(), "status 200 data") << seen.error;
  EXPECT_EQ(field(seen.data, "path").str(), "http://example.invalid/echo");
  EXPECT_THROW(Http::setProxy(Value(Record::make({{"port", 1}}))), Error);
}

}  // namespace
}  // namespace brindle::net
