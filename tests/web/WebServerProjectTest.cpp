/*
 * Tests the web server from the outside: a script project is run, and curl, python3, ab and
 * headless chromium talk to the server it starts. The fixture starts the project, reads the port
 * from its output and adds files to its www folder, so the tests need only a base address. Results
 * are judged by the text the tools print, by decoded screenshot pixels and by the project's own
 * output. That output may lag behind an answer, so most checks on it wait with a time limit. The
 * restart test uses another project and follows it through two runs to its exit code.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "app/ProjectRun.h"
#include "platform/display/drawing/ImageDecoder.h"

namespace {

// The output of a shell command (stdout and stderr).
std::string shell(const std::string& command) {
  std::string out;
  // Merging stderr into the output lets callers look for curl's error messages and its verbose
  // notes. The exit status is dropped, so a command that fails silently looks like one that
  // printed nothing.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The port the project's server listens on, from its output; 0 when it did not start.
int portOf(test::ProjectRun& run) {
  if (!run.waitForOutput("Listening on 127.0.0.1:", 20)) return 0;
  std::smatch m;
  // The match results hold iterators into this string, so it has to be a named copy that outlives
  // them.
  std::string out = run.output();
  if (!std::regex_search(out, m, std::regex("Listening on 127\\.0\\.0\\.1:(\\d+)"))) return 0;
  return std::stoi(m[1]);
}

class WebServerProjectTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests can rely on a port
  // above 0. The files are written while the server is already up. Each stream is a temporary that
  // closes at the end of its statement, so the contents are complete before the first request.
  void SetUp() override {
    run_.start();
    port_ = portOf(run_);
    ASSERT_GT(port_, 0) << run_.output();
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    // The three sizes sit on the edges of the listing's units: one byte over 1 MiB, one byte over
    // 1 KiB, and exactly 1 KiB.
    std::ofstream(run_.dir() / "www" / "big.txt") << std::string(1048577, 'z');
    std::ofstream(run_.dir() / "www" / "one.txt") << std::string(1025, 'o');
    std::ofstream(run_.dir() / "www" / "kb.txt") << std::string(1024, 'k');
    std::ofstream(run_.dir() / "www" / "a b.txt") << "spaced";
    std::ofstream(run_.dir() / "www" / "<img src=x onerror=alert(1)>.txt") << "markup";
  }
  // -s hides the progress meter while -S keeps error messages. The arguments pass through a shell,
  // so a value with spaces or special characters needs its own quotes.
  std::string curl(const std::string& args) { return shell("curl -s -S --max-time 10 " + args); }

  test::ProjectRun run_{"web_server"};
  int port_ = 0;
  std::string base_;
};

TEST_F(WebServerProjectTest, CurlAgainstTheScriptsServer) {
  // There is no wait here: the line must already be in the output by the time the port is known.
  EXPECT_NE(run_.output().find("main sees Request=nil Response=nil"), std::string::npos) << run_.output();
  struct Case {
    std::string args;
    std::string expected;  // a text the output must hold
  };
  // Some requests appear twice to check two parts of one answer. --path-as-is stops curl from
  // resolving the dot segments itself, so the server gets the path as written. A redirect has to
  // keep the query: /docs?x=1 leads to /docs/?x=1.
  const Case cases[] = {
      {"-i " + base_ + "/", "Content-Type: text/html"},
      {"-i " + base_ + "/", "<h1>Home page</h1>"},
      {"-i " + base_ + "/missing.txt", "HTTP/1.1 404 Not Found"},
      {"-i " + base_ + "/missing.txt", "<h1>404 Not Found</h1>"},
      {"-i " + base_ + "/a%20b.txt", "spaced"},
      {"-i --path-as-is " + base_ + "/docs/../index.html", "404 Not Found"},
      {"-i --path-as-is " + base_ + "/docs/%2e%2e/index.html", "404 Not Found"},
      {"-i " + base_ + "/a.txt%00.html", "404 Not Found"},
      {"-i " + base_ + "/docs", "HTTP/1.1 301 Moved Permanently"},
      {"-i " + base_ + "/docs?x=1", "Location: /docs/?x=1"},
      {"-i " + base_ + "/sub/hello.lua?name=Ann", "GET hello Ann"},
      {"-i -d name=Bob " + base_ + "/sub/hello.lua", "POST hello Bob"},
      {"-I " + base_ + "/sub/hello.lua", "Content-Length: 17"},
      // The Accept value wins only when its first item is a key of the table (an extension).
      {"-i -H 'Accept: image/png,*/*' " + base_ + "/a%20b.txt", "Content-Type: text/plain"},
      {"-i -H 'Accept: css, */*' " + base_ + "/a%20b.txt", "Content-Type: css"},
      {"-i -X DELETE " + base_ + "/index.html", "Allow: GET, HEAD, POST"},
      {"-i -0 " + base_ + "/index.html", "Connection: close"},
  };
  for (const auto& c : cases) {
    std::string out = curl(c.args);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.args << "\n" << out;
  }
  // A body far past the buffer limit is refused, one just under it arrives whole.
  std::string big = (run_.dir() / "post.bin").string();
  // The body is 60005 bytes with its "name=" prefix, and the one written below is 200005. Opening
  // the file again truncates it, so the second body replaces the first.
  std::ofstream(big) << "name=" << std::string(60000, 'q');
  EXPECT_NE(curl("-i --data-binary @" + big + " " + base_ + "/sub/hello.lua").find("POST hello qqq"), std::string::npos);
  std::ofstream(big) << "name=" << std::string(200000, 'q');
  EXPECT_NE(curl("-i --data-binary @" + big + " " + base_ + "/sub/hello.lua").find("413 Request Entity Too Large"),
            std::string::npos);
  // Keep-alive and pipelining-style reuse: several URLs on one connection.
  std::string reuse = curl("-v --http1.1 " + base_ + "/index.html " + base_ + "/sub/hello.lua " + base_ + "/a%20b.txt");
  // This is curl's own verbose note, printed on stderr, so it is found only because shell merges
  // both streams.
  EXPECT_NE(reuse.find("Re-using existing connection"), std::string::npos) << reuse;
  EXPECT_NE(reuse.find("spaced"), std::string::npos);
  // The client can have its answer before the completion line is printed, hence the wait.
  EXPECT_TRUE(run_.waitForOutput("complete sub/hello.lua 200 OK", 5)) << run_.output();
  // Every request's log line reaches the output.
  EXPECT_TRUE(run_.waitForOutput(" - GET - \"sub/hello.lua\"", 5)) << run_.output();
  EXPECT_TRUE(run_.waitForOutput(" - POST - \"sub/hello.lua\"", 5)) << run_.output();
}

TEST_F(WebServerProjectTest, StartOptionsSetThePagesPoolAndWrongOnesAreRefused) {
  // The second server makes each page's instance at its request; its pages answer the same.
  ASSERT_TRUE(run_.waitForOutput("Listening on localhost:", 20)) << run_.output();
  // The port is taken from the "localhost" line, which keeps this server apart from the fixture's
  // one on 127.0.0.1.
  std::smatch m;
  std::string out = run_.output();
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Listening on localhost:(\\d+)")));
  EXPECT_NE(curl("http://localhost:" + m[1].str() + "/sub/hello.lua?name=Unpooled").find("GET hello Unpooled"),
            std::string::npos);
  const char* refused[] = {
      "options refused: true WebServer options must be a table",
      "options refused: true WebServer option luaPoolSize must be a whole number from 0 to 256",
      "options refused: true WebServer option luaPoolThreads must be a whole number from 0 to 256",
  };
  for (const char* line : refused) EXPECT_TRUE(run_.waitForOutput(line, 10)) << line << "\n" << run_.output();
  // "8" is a string, not a number: the last call is refused too.
  auto sizeRefusals = [&] {
    std::string now = run_.output();
    size_t count = 0;
    // Each search resumes one character after the last hit, so every occurrence is counted once.
    for (size_t at = now.find("luaPoolSize must be"); at != std::string::npos; at = now.find("luaPoolSize must be", at + 1)) ++count;
    return count;
  };
  // Polls for at most 200 * 25 ms = 5 seconds and stops early at two refusals: the one listed
  // above and the one for the string.
  for (int i = 0; i < 200 && sizeRefusals() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(sizeRefusals(), 2u) << run_.output();
}

TEST_F(WebServerProjectTest, ListingSizesAndEscaping) {
  std::string out = curl(base_ + "/");
  // Without its index page the root is answered with a listing, which the next request fetches.
  std::filesystem::remove(run_.dir() / "www" / "index.html");
  std::string listing = curl("-i " + base_ + "/");
  EXPECT_EQ(listing.find("Content-Type"), std::string::npos) << listing;
  struct Case {
    std::string name;
    std::string size;
  };
  // A unit starts only above its limit: 1024 bytes are still shown as a plain number, while 1025
  // become 1KB and 1048577 become 1MB.
  const Case cases[] = {{"kb.txt", ">1024<"}, {"one.txt", ">1KB<"}, {"big.txt", ">1MB<"}};
  for (const auto& c : cases) {
    size_t at = listing.find(">" + c.name + "<");
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << listing;
    // Cutting at the end of the row keeps a size in a later row from satisfying the check.
    size_t row = listing.find("</tr>", at);
    EXPECT_NE(listing.substr(at, row - at).find(c.size), std::string::npos) << c.name;
  }
  // The file name must show up escaped and nowhere as raw markup, or a browser would treat it as
  // an element.
  EXPECT_EQ(listing.find("<img src=x"), std::string::npos) << listing;
  EXPECT_NE(listing.find("&lt;img src=x onerror=alert(1)&gt;.txt"), std::string::npos);
  // The link is percent-encoded, unlike the visible name. The folder link below ends in a slash,
  // so following it avoids the redirect that /docs gets.
  EXPECT_NE(listing.find("href=\"a%20b.txt\""), std::string::npos);
  EXPECT_NE(listing.find("href=\"docs/\""), std::string::npos);
  EXPECT_NE(listing.find("Lua Server 127.0.0.1:" + std::to_string(port_)), std::string::npos);
}

TEST_F(WebServerProjectTest, PythonHttpClientAndAb) {
  // The port is spliced in between two raw strings. The requests share one connection object, and
  // each body is read in full before the next request, as http.client requires.
  std::string script = R"(
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", )" + std::to_string(port_) + R"(, timeout=10)
for path in ["/sub/hello.lua?name=Py", "/index.html", "/nothing"]:
    c.request("GET", path)
    r = c.getresponse()
    body = r.read()
    print(path, r.status, r.reason, len(body), r.getheader("Server"))
c.request("POST", "/sub/hello.lua", body="name=Form", headers={"Content-Type": "application/x-www-form-urlencoded"})
print(c.getresponse().read().decode())
)";
  std::ofstream(run_.dir() / "client.py") << script;
  std::string out = shell("python3 " + (run_.dir() / "client.py").string());
  // 12 is the length of the body "GET hello Py".
  EXPECT_NE(out.find("/sub/hello.lua?name=Py 200 OK 12 Lua Server"), std::string::npos) << out;
  EXPECT_NE(out.find("/index.html 200 OK"), std::string::npos) << out;
  EXPECT_NE(out.find("/nothing 404 Not Found"), std::string::npos) << out;
  EXPECT_NE(out.find("POST hello Form"), std::string::npos) << out;

  // The skip comes after the Python checks, so those count even where ab is missing.
  if (shell("command -v ab").empty()) GTEST_SKIP() << "ab is not installed";
  std::string ab = shell("ab -n 300 -c 10 " + base_ + "/index.html");
  EXPECT_NE(ab.find("Complete requests:      300"), std::string::npos) << ab;
  EXPECT_NE(ab.find("Failed requests:        0"), std::string::npos) << ab;
  std::string abKeep = shell("ab -k -n 300 -c 10 " + base_ + "/sub/hello.lua");
  EXPECT_NE(abKeep.find("Failed requests:        0"), std::string::npos) << abKeep;
  // All 300 requests must be counted as keep-alive, so a server that closed after each answer
  // would fail here even with no failed requests.
  EXPECT_NE(abKeep.find("Keep-Alive requests:    300"), std::string::npos) << abKeep;
}

// A screenshot that headless chromium takes of `url` in a small window, decoded; an image of
// no size when it took none.
brindle::display::ImageDecoder::Image screenshot(const std::filesystem::path& dir, const std::string& url) {
  std::filesystem::path png = dir / "shot.png";
  // An old picture is removed first, or a browser that fails to start would leave the previous one
  // to be decoded as new.
  std::filesystem::remove(png);
  // The time limit ends a browser that hangs, and the profile is kept inside the given folder. The
  // address is in single quotes so that the shell leaves its query alone.
  shell("timeout 60 /usr/bin/chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
        "--no-first-run --window-size=320,240 --user-data-dir=" + (dir / "chromium").string() +
        " --screenshot=" + png.string() + " '" + url + "'");
  std::ifstream in(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return {};
  return brindle::display::ImageDecoder::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 4096);
}

// How many pixels of the image `near` accepts (r, g, b).
template <class Near>
int countPixels(const brindle::display::ImageDecoder::Image& image, Near near) {
  int n = 0;
  for (int i = 0; i < image.width * image.height; ++i) {
    // Pixels take four bytes each, and the fourth, alpha, is ignored. An image of no size gives a
    // count of 0.
    const unsigned char* p = image.rgba.get() + 4 * i;
    if (near(p[0], p[1], p[2])) ++n;
  }
  return n;
}

TEST_F(WebServerProjectTest, ABrowserRendersTheListingAndALuaPage) {
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (/usr/bin/chromium)";
  // The Lua page paints the page in the colour of its query.
  auto page = screenshot(run_.dir(), base_ + "/sub/color.lua?c=1e90ff");
  // Also catches a missing screenshot, which comes back with no size.
  ASSERT_EQ(page.width, 320) << run_.output();
  ASSERT_EQ(page.height, 240);
  int blue = countPixels(page, [](int r, int g, int b) { return r == 0x1e && g == 0x90 && b == 0xff; });
  // At least nine tenths of the window must have the exact colour: more than 69120 of 76800
  // pixels.
  EXPECT_GT(blue, 320 * 240 * 9 / 10);
  // The listing of a folder without an index page: dark text and blue links on white.
  auto listing = screenshot(run_.dir(), base_ + "/docs/");
  ASSERT_EQ(listing.width, 320);
  int white = countPixels(listing, [](int r, int g, int b) { return r > 245 && g > 245 && b > 245; });
  int text = countPixels(listing, [](int r, int g, int b) { return r < 80 && g < 80 && b < 80; });
  // The ranges leave room for smoothed glyph edges. A link colour of (0, 0, 238) passes, while
  // dark text fails because its blue stays below 80.
  int links = countPixels(listing, [](int r, int g, int b) { return b > 140 && r < 90 && g < 120 && b - r > 80; });
  EXPECT_GT(white, 320 * 240 / 2);
  EXPECT_GT(text, 50);
  EXPECT_GT(links, 20);
  EXPECT_TRUE(run_.waitForOutput("complete sub/color.lua 200 OK", 5)) << run_.output();
}

TEST_F(WebServerProjectTest, AStopFromTheScriptEndsTheServerAndTheProcessStaysUp) {
  EXPECT_NE(curl(base_ + "/stop.txt").find("stopping"), std::string::npos);
  EXPECT_TRUE(run_.waitForOutput("Done!", 10)) << run_.output();
  // Exit code 7 is curl's failure to connect. Waiting for "Done!" first keeps this request from
  // reaching a server that is still stopping.
  EXPECT_NE(curl(base_ + "/index.html").find("curl: (7)"), std::string::npos);
  EXPECT_TRUE(run_.running());
}

// The script world restarts while the server's pool holds prepared instances: the teardown
// stops the server and ends them, the second run serves pages afresh, and the process ends
// with the script's code (under the sanitizers: with nothing leaked).
TEST(WebServerRestartTest, ARestartWithPreparedInstancesServesAgainAndExitsCleanly) {
  test::ProjectRun run("web_restart");
  run.start();
  // The port the server of a run listens on, once it does (bounded wait); 0 when it does not.
  auto port = [&](const std::string& after) {
    for (int i = 0; i < 400; ++i) {
      std::string out = run.output();
      size_t at = out.find(after);
      std::smatch m;
      std::string tail = at == std::string::npos ? "" : out.substr(at);
      if (std::regex_search(tail, m, std::regex("Listening on 127\\.0\\.0\\.1:(\\d+)"))) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  };
  int first = port("run 1");
  ASSERT_GT(first, 0) << run.output();
  std::string base = "http://127.0.0.1:" + std::to_string(first);
  // The comparison is exact, so any extra output, or none after a failed request, fails it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shell("curl -s --max-time 10 " + base + "/page.lua"), "page true");
  EXPECT_TRUE(run.waitForOutput("run 1 complete page.lua 200", 5)) << run.output();
  shell("curl -s --max-time 10 " + base + "/restart.txt");
  int second = port("run 2");
  ASSERT_GT(second, 0) << run.output();
  // The second run reports its own port, so the address is built anew.
  base = "http://127.0.0.1:" + std::to_string(second);
  EXPECT_EQ(shell("curl -s --max-time 10 " + base + "/page.lua"), "page true") << run.output();
  shell("curl -s --max-time 10 " + base + "/bye.txt");
  // The project must end by itself within the limit, with 7 as its exit code.
  EXPECT_EQ(run.wait(20), 7) << run.output();
}

}  // namespace
