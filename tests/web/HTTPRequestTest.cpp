/*
 * Checks the two ways in which request text is handled. HTTPRequest::read turns a whole request
 * into fields and throws an Error when it is malformed or cut short, while measure looks at a
 * window of bytes and reports through state, used and code whether a full request is there. The
 * pair syntax shared by queries and form bodies has its own table, and the rest covers keep-alive
 * and the status code names.
 */
#include <gtest/gtest.h>

#include "core/Error.h"
#include "web/HTTPError.h"
#include "web/HTTPRequest.h"
#include "web/HTTPStatusCode.h"

namespace brindle::web {
namespace {

using State = HTTPRequest::Frame::State;

// Both ourl and url lack the leading slash, so "/" gives an empty url; only ourl keeps the query.
TEST(HTTPRequestTest, RequestLineAndQuery) {
  auto r = HTTPRequest::read("GET /a/b.html?x=1&y HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(r->ourl, "a/b.html?x=1&y");
  EXPECT_EQ(r->url, "a/b.html");
  EXPECT_EQ(r->version, "1.1");
  EXPECT_EQ(r->method.text(), "GET");
  ASSERT_TRUE(r->params.find("x"));
  EXPECT_EQ(r->params.get("x"), "1");
  ASSERT_TRUE(r->params.find("y"));
  // A key without "=" is present but has no value, so find succeeds and the optional it points to
  // is empty.
  EXPECT_FALSE(r->params.find("y")->has_value());
  EXPECT_EQ(r->headers.get("Host"), "h");

  EXPECT_EQ(HTTPRequest::read("GET / HTTP/1.1\r\n\r\n")->url, "");
  auto head = HTTPRequest::read("HEAD /x HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(head->method.isHead());
  EXPECT_EQ(head->version, "1.0");
}

TEST(HTTPRequestTest, Pairs) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::optional<std::string>>> expected;
  };
  // Blank keys are dropped and keys are trimmed, a value ends at a second "=", and the last of two
  // equal keys wins. "v=" has an empty value where "k" has none, and neither "+" nor "%20" is
  // decoded.
  const Case cases[] = {
      {"a=1&=2& b =3", {{"a", "1"}, {"b", "3"}}},
      {"a=b=c", {{"a", "b"}}},
      {"a=1&a=2", {{"a", "2"}}},
      {"k&v=", {{"k", std::nullopt}, {"v", ""}}},
      {"x=a+b%20", {{"x", "a+b%20"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    OrderedMap map;
    HTTPRequest::parsePairs(c.text, map);
    // Comparing as a vector checks the order of the pairs as well as their content.
    std::vector<std::pair<std::string, std::optional<std::string>>> got(map.begin(), map.end());
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(HTTPRequestTest, PostBodyIsTheWholeBody) {
  auto r = HTTPRequest::read("POST /f HTTP/1.1\r\nContent-Length: 12\r\n\r\na=1&b=2\nc=3x");
  EXPECT_EQ(r->body, "a=1&b=2\nc=3x");
  // A line feed does not part pairs: the second pair is "b=2\nc=3x", and its value stops at the
  // next "=", which leaves "2\nc".
  EXPECT_EQ(r->posts.get("b"), "2\nc");
}

TEST(HTTPRequestTest, Framing) {
  const size_t limit = 1000;
  struct Case {
    std::string window;
    State state;
    size_t used;
    int code;
  };
  const std::string get = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string post = "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  // With a limit of 1000, a Content-Length of 2000 is refused with 413 before any body has come.
  // The last row shows that a code does not have to mean an error: the frame is Incomplete, and
  // 100 tells that the client waits for a go-ahead before it sends the body.
  const Case cases[] = {
      {get, State::Complete, get.size(), 0},
      {get + get, State::Complete, get.size(), 0},                  // pipelined: the first only
      {get.substr(0, 20), State::Incomplete, 0, 0},                 // head not complete
      {post.substr(0, post.size() - 2), State::Incomplete, 0, 0},   // body not complete
      {post + get, State::Complete, post.size(), 0},
      {"GET /a HTTP/1.1\nHost: x\n\n", State::Complete, 25, 0},     // bare line feeds
      {"\r\n" + get, State::Complete, get.size() + 2, 0},           // a blank line before
      {"BAD\r\n\r\n", State::Error, 0, 400},
      {"GET a HTTP/1.1\r\n\r\n", State::Error, 0, 400},             // no "/"
      {"GET /a HTTP/2.0\r\n\r\n", State::Error, 0, 400},
      {"GET /a HTTP/1.1\r\nX:    \r\n\r\n", State::Error, 0, 400},  // blank value
      {"GET /a HTTP/1.1\r\nno colon\r\n\r\n", State::Error, 0, 400},
      {"POST /a HTTP/1.1\r\nContent-Length: x\r\n\r\n", State::Error, 0, 400},
      {"POST /a HTTP/1.1\r\nContent-Length: 2000\r\n\r\n", State::Error, 0, 413},
      {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::Error, 0, 411},
      {"POST /a HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n", State::Incomplete, 0, 100},
  };
  for (const auto& c : cases) {
    auto f = HTTPRequest::measure(c.window, limit);
    EXPECT_EQ(f.state, c.state) << c.window;
    EXPECT_EQ(f.code, c.code) << c.window;
    // The size counts only for a complete request; the 0 in the other rows is not compared.
    if (c.state == State::Complete) {
      EXPECT_EQ(f.used, c.used) << c.window;
    }
  }
}

TEST(HTTPRequestTest, MalformedAndTruncated) {
  try {
    HTTPRequest::read("PUT\r\n\r\n");
    FAIL();
  } catch (const Error& e) {
    // The thrown Error carries the HTTPError as its value, which is where the status code is
    // found.
    auto error = e.value().as<HTTPError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 400);
    EXPECT_EQ(e.value().toString(), "HTTPError 400");
  }
  EXPECT_THROW(HTTPRequest::read("GET / HTTP/1.1\r\nHost: a\r\n"), Error);  // ends inside the head
}

TEST(HTTPRequestTest, KeepAlive) {
  struct Case {
    const char* text;
    bool keep;
  };
  // The version sets the default: 1.1 stays open unless told to close, and 1.0 closes unless told
  // to stay. The last row also shows that a header name in lower case is found.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nconnection: Keep-Alive\r\n\r\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPRequest::read(c.text)->keepAlive(), c.keep) << c.text;
}

TEST(HTTPRequestTest, StatusCodes) {
  const auto& all = HTTPStatusCode::all();
  EXPECT_EQ(all.size(), 76u);
  EXPECT_STREQ(all.front().first, "CONTINUE");
  EXPECT_STREQ(all.back().first, "NETWORK_CONNECT_TIMEOUT_ERROR");
  EXPECT_EQ(HTTPStatusCode::staticClassInfo().getStatic("ENHANCE_YOUR_CALM").toInt(), 420);
  EXPECT_EQ(HTTPStatusCode::staticClassInfo().getStatic("LOW_ON_STORAGE_SPACE").toInt(), 250);
  // A name that is not in the list gives null, not an exception.
  EXPECT_TRUE(HTTPStatusCode::staticClassInfo().getStatic("REQUEST_TIMEOUT").isNull());
}

}  // namespace
}  // namespace brindle::web
