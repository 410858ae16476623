/*
 * Checks how a URL text is split into its parts and how a redirect target is completed against the
 * URL of the request. The split cases form a table with one expected text for each part, and show
 * keeps a null part apart from an empty one. The list of part names is shared between parsers, so
 * the test that replaces it has to put the old list back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Array.h"
#include "util/HttpTransfer.h"
#include "util/URLParser.h"

namespace brindle {
namespace {

// "~" stands for null in the expectations; every other text is the field's exact value.
constexpr const char* N = "~";

std::string show(const Value& v) { return v.isNull() ? N : v.str(); }

// A last segment without a dot stays in the directory: "/a/b" gives directory "/a/b" and an empty
// file, while "/a/b/c.txt" gives "/a/b/" and "c.txt". Without "//", the text before a colon is
// taken as the protocol, so "localhost:8080" has the authority "8080".
TEST(URLParser, SplitsEachKindOfTextIntoItsComponents) {
  struct Case {
    const char* url;
    const char *protocol, *authority, *userInfo, *user, *password, *host, *port, *relative, *path,
        *directory, *file, *query, *anchor;
  } cases[] = {
      {"ws://localhost:8080/a/b/c.txt?q=1#frag", "ws", "localhost:8080", N, N, N, "localhost", "8080",
       "/a/b/c.txt?q=1#frag", "/a/b/c.txt", "/a/b/", "c.txt", "q=1", "frag"},
      {"/dir/file.lua", N, "", N, N, N, "", N, "/dir/file.lua", "/dir/file.lua", "/dir/", "file.lua", N, N},
      {"ws://localhost/a/b", "ws", "localhost", N, N, N, "localhost", N, "/a/b", "/a/b", "/a/b", "", N, N},
      {"localhost:8080", "localhost", "8080", N, N, N, "8080", N, "", "", N, "", N, N},
      {"dir/sub/", N, "dir", N, N, N, "dir", N, "/sub/", "/sub/", "/sub/", "", N, N},
      {"http://bob:pw@example.com:81/x", "http", "bob:pw@example.com:81", "bob:pw", "bob", "pw",
       "example.com", "81", "/x", "/x", "/x", "", N, N},
      {"", N, "", N, N, N, "", N, "", "", N, "", N, N},
      {"https://h/p?a=1&b=2", "https", "h", N, N, N, "h", N, "/p?a=1&b=2", "/p", "/p", "", "a=1&b=2", N},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    URLParser p(c.url);
    EXPECT_EQ(show(p.url), c.url);
    EXPECT_EQ(show(p.source), c.url);
    const char* expected[] = {c.protocol, c.authority, c.userInfo, c.user,      c.password,
                              c.host,     c.port,      c.relative, c.path,      c.directory,
                              c.file,     c.query,     c.anchor};
    const Value* got[] = {&p.protocol, &p.authority, &p.userInfo, &p.user,      &p.password,
                          &p.host,     &p.port,      &p.relative, &p.path,      &p.directory,
                          &p.file,     &p.query,     &p.anchor};
    // The list of names begins with the source, so got[0], the protocol, is named by entry 1.
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(show(*got[i]), expected[i]) << URLParser::parts()->at(i + 1).str();
  }
}

TEST(URLParser, ToStringListsEveryPartAndPartsCanBeReplaced) {
  std::string text = URLParser("").toString();
  // The text has no line end after its last line, hence the 1 added: a heading and fourteen parts
  // make 15.
  size_t lines = 1 + std::count(text.begin(), text.end(), '\n');
  EXPECT_EQ(lines, 15u);
  EXPECT_TRUE(text.starts_with("For Url -> \nsource: \n"));
  EXPECT_NE(text.find("\nport: null\n"), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));

  ArrayPtr saved = URLParser::parts();
  auto two = Array::make();
  two->push(Value("source"));
  two->push(Value("host"));  // group 1 (the protocol) now lands in `host`
  URLParser::setParts(two);
  URLParser p("ws://x/y");
  // The parser has filled its fields by now, so the list can go back before they are checked.
  URLParser::setParts(saved);
  EXPECT_EQ(show(p.host), "ws");
  EXPECT_EQ(show(p.protocol), N);
}

// A path from the root keeps host and port but drops the old query. "//other/b" keeps only the
// scheme, so port 81 goes too. A bare "next" replaces what follows the last slash of "/dir/page".
TEST(HttpTransfer, CompletesRedirectTargets) {
  struct Case {
    const char *request, *location, *expected;
  } cases[] = {
      {"http://127.0.0.1:8080/a/b?x", "/c?d", "http://127.0.0.1:8080/c?d"},
      {"https://user:pw@host/a", "/b", "https://host/b"},  // credentials stay behind
      {"http://host:81/a", "//other/b", "http://other/b"},
      {"http://host/a", "https://elsewhere/z", "https://elsewhere/z"},
      {"http://host/dir/page", "next?q=1", "http://host/dir/next?q=1"},
      {"http://[::1]:8080/a", "/b", "http://[::1]:8080/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HttpTransfer::completeRedirect(c.request, c.location), c.expected) << c.location;
  }
}

}  // namespace
}  // namespace brindle
