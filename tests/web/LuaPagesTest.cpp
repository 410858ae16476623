/*
 * Runs Lua pages in a real WebServer and checks the raw text of its answers. LuaSite writes the
 * pages into a temporary directory, starts the server there and fetches each page over a new
 * connection. The tests follow a request into the script's tables and the script's writes back
 * out, then turn to pages that fail, change on disk or are named with escapes, and to a server
 * whose manager is absent or shutting down.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "host/LuaManager.h"
#include "project/TempDir.h"
#include "web/RawClient.h"
#include "web/ServerRun.h"
#include "web/wtri/WebServer.h"

namespace wtri {
namespace {

using brindle::Value;

// A named server with a Lua instance manager on a temporary root.
struct LuaSite {
  // Members are destroyed in reverse order, so the directory, declared first, outlives the server
  // that reads from it.
  brindle::test::TempDir dir;
  std::shared_ptr<hlua::LuaManager> manager = hlua::LuaManager::create();
  std::shared_ptr<WebServer> server;
  std::unique_ptr<test::ServerRun<WebServer>> run;

  // Without the manager the server is given a null Value and has nothing to run Lua pages with.
  explicit LuaSite(bool withManager = true) {
    dir.write("page.lua", R"(
      local req, res = Lib.Web.Request, Lib.Web.Response
      res.writeString("type=" .. req.requestType .. ";url=" .. req.url .. ";path=" .. req.path)
      res.writeString(";x=" .. tostring(req.queryString.x) .. ";flag=" .. tostring(req.queryString.flag))
      res.writeString(";name=" .. tostring(req.form.name) .. ";h=" .. tostring(req.headers["X-Test"]))
    )");
    dir.write("ab.lua", R"(Lib.Web.Response.writeString("a") Lib.Web.Response.writeString("b"))");
    dir.write("redirect.lua", R"(Lib.Web.Response.redirect("/elsewhere") Lib.Web.Response.writeString("moved"))");
    // Each pcall turns a refused line break into false, so the page goes on and reports all three
    // results in its body.
    dir.write("header.lua", R"(
      local res = Lib.Web.Response
      res.addHeader("Content-Type", "text/plain")
      local ok1 = pcall(res.addHeader, "X-Split", "a\r\nSet-Cookie: s=1")
      local ok2 = pcall(res.addHeader, "X-Bad\nName", "v")
      local ok3 = pcall(res.redirect, "/x\r\nSet-Cookie: s=1")
      res.writeString(tostring(ok1) .. tostring(ok2) .. tostring(ok3))
    )");
    dir.write("fail.lua", R"(error("page broke"))");
    server = std::make_shared<WebServer>("127.0.0.1", 0, dir.file(""),
                                         withManager ? Value(std::static_pointer_cast<brindle::Object>(manager)) : Value());
    // The constructor waits for the server to have a port, so fetch can connect as soon as this
    // returns.
    run = std::make_unique<test::ServerRun<WebServer>>(server);
  }
  ~LuaSite() { run.reset(); }

  // One request on a fresh connection that the server closes after its answer.
  std::string fetch(const std::string& request) {
    test::RawClient c(run->port());
    c.send(request);
    c.closedWithin(10);
    return c.received();
  }
  std::string get(const std::string& path, const std::string& headers = "") {
    // The blank line that ends the head is added right after `headers`, so each header passed in
    // must bring its own "\r\n".
    return fetch("GET /" + path + " HTTP/1.1\r\nConnection: close\r\n" + headers + "\r\n");
  }
};

std::string bodyOf(const std::string& response) {
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? "" : response.substr(end + 4);
}

TEST(LuaPagesTest, PagesReadTheRequestAndWriteTheResponse) {
  LuaSite site;
  std::string got = site.get("page.lua?x=1&flag", "X-Test: yes\r\n");
  // With position 0, rfind can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("Content-Type: unknown/unknown\r\n"), std::string::npos) << got;
  // url keeps the query and path does not. A key without a value, like `flag`, reads as nil in
  // Lua, the same as a key that is not there.
  EXPECT_EQ(bodyOf(got), "type=GET;url=page.lua?x=1&flag;path=page.lua;x=1;flag=nil;name=nil;h=yes");

  std::string post = site.fetch(
      "POST /page.lua HTTP/1.1\r\nConnection: close\r\nContent-Length: 14\r\n\r\nname=Ann&age=3");
  EXPECT_NE(bodyOf(post).find("type=POST;"), std::string::npos) << post;
  EXPECT_NE(bodyOf(post).find(";name=Ann;"), std::string::npos) << post;

  std::string head = site.fetch("HEAD /page.lua HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(bodyOf(head), "") << head;
  const std::string headBody = "type=HEAD;url=page.lua;path=page.lua;x=nil;flag=nil;name=nil;h=nil";
  // The page runs for HEAD as well: the length is that of the text it wrote, though no body is
  // sent.
  EXPECT_NE(head.find("Content-Length: " + std::to_string(headBody.size()) + "\r\n"), std::string::npos) << head;

  std::string ab = site.get("ab.lua");
  EXPECT_NE(ab.find("Content-Length: 2\r\n"), std::string::npos);
  EXPECT_EQ(bodyOf(ab), "ab");

  std::string moved = site.get("redirect.lua");
  EXPECT_EQ(moved.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0u) << moved;
  EXPECT_NE(moved.find("Location: /elsewhere\r\n"), std::string::npos);
  // A redirect does not end the script; what it writes afterwards becomes the body of the 301.
  EXPECT_EQ(bodyOf(moved), "moved");
}

TEST(LuaPagesTest, LineBreaksInScriptHeadersAreRefused) {
  LuaSite site;
  std::string got = site.get("header.lua");
  EXPECT_EQ(bodyOf(got), "falsefalsefalse") << got;
  // Nothing of the refused values may reach the answer, while the valid Content-Type set by the
  // same page is kept.
  EXPECT_EQ(got.find("Set-Cookie"), std::string::npos);
  EXPECT_NE(got.find("Content-Type: text/plain\r\n"), std::string::npos);
}

TEST(LuaPagesTest, ALuaErrorAnswers500AndEachRequestHasItsOwnInstance) {
  LuaSite site;
  std::string got = site.get("fail.lua");
  EXPECT_EQ(got.rfind("HTTP/1.1 500 Lua exception\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("Content-Type: text/plain\r\n"), std::string::npos);
  // Only the fixed start is compared, because the rest of the message comes from Lua; the page's
  // own error text is looked for separately.
  EXPECT_EQ(bodyOf(got).rfind("Error: 500\r\nStatus: Lua exception\r\nMessage: ", 0), 0u) << got;
  EXPECT_NE(got.find("page broke"), std::string::npos);
  // A failed page must not affect the next request.
  EXPECT_EQ(bodyOf(site.get("ab.lua")), "ab");
  // Used instances are ended beside the worker, soon after their answers.
  auto none = [] {
    std::lock_guard guard(*hlua::LuaManager::lock);
    return hlua::LuaManager::luaWebSessions->empty();
  };
  for (int i = 0; i < 1000 && !none(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(none());
}

TEST(LuaPagesTest, APageNamedWithPercentEscapesRunsAndItsTextIsNeverSent) {
  LuaSite site;
  // "%61" is "a" and "%2E" is ".", so all four name ab.lua. If the choice between running and
  // sending were made on the text before decoding, "ab.lu%61" would go out as a plain file.
  for (const char* url : {"ab.lua", "ab.lu%61", "%61b.lua", "ab%2Elua"}) {
    std::string got = site.get(url);
    EXPECT_EQ(bodyOf(got), "ab") << url << "\n" << got;
  }
}

TEST(LuaPagesTest, APageChangedOnDiskIsServedAsItIsNow) {
  LuaSite site;
  // Each text has the same length and is written over the last in place.
  const char* texts[] = {"Lib.Web.Response.writeString('one')", "Lib.Web.Response.writeString('two')",
                         "Lib.Web.Response.writeString('six')"};
  for (const char* text : texts) {
    site.dir.write("changing.lua", text);
    // The text before the quoted word is 30 characters long, so this picks "one", "two" or "six".
    // As the size of the file stays the same, it cannot reveal the change.
    std::string expected = std::string(text).substr(30, 3);
    EXPECT_EQ(bodyOf(site.get("changing.lua")), expected);
    // The second fetch checks the repeat too, when a copy of the page may already be kept.
    EXPECT_EQ(bodyOf(site.get("changing.lua")), expected);
  }
  std::filesystem::remove(site.dir.file("changing.lua"));
  // Once the file is gone, a copy kept from earlier must not be served.
  EXPECT_EQ(site.get("changing.lua").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

TEST(LuaPagesTest, WithoutAManagerALuaUrlIs500) {
  LuaSite site(false);
  std::string got = site.get("ab.lua");
  // The status text differs from the "Lua exception" of a page that ran and failed: here no page
  // could run.
  EXPECT_EQ(got.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << got;
  EXPECT_NE(bodyOf(got).find("Message: "), std::string::npos);
}

TEST(LuaPagesTest, ARequestDuringTeardownGetsAnEmptyBody) {
  LuaSite site;
  hlua::LuaManager::isLuaTerminating = true;
  std::string got = site.get("ab.lua");
  // The flag is process-wide, so it is reset before the checks and does not reach other tests.
  hlua::LuaManager::isLuaTerminating = false;
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("Content-Type: unknown/unknown\r\n"), std::string::npos);
  EXPECT_NE(got.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_EQ(bodyOf(got), "");
}

}  // namespace
}  // namespace wtri
