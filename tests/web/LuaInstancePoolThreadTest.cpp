/*
 * Checks the pool that keeps Lua instances ready for requests, first by itself and then behind a
 * running WebServer. The tests look for three things: an instance is fresh when handed out, it is
 * not handed out twice, and nothing stays in the process-wide lists once pool or server has ended.
 * For the last, a Counts taken at the start is compared with a new one at the end, which allows
 * for entries that were there before. The pool works on threads of its own, so effects that come
 * later are polled for.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <set>
#include <thread>

#include "host/InstanceRecord.h"
#include "host/LuaInstancePool.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"
#include "platform/display/events/EventDispatcher.h"
#include "project/TempDir.h"
#include "web/RawClient.h"
#include "web/ServerRun.h"
#include "web/wtri/WebServer.h"

namespace wtri {
namespace {

using brindle::RecordPtr;
using brindle::Value;
using hlua::LuaManager;

// Polls every 5 ms, so the default of 5000 allows 1000 rounds. The closing call decides the
// result, which means a condition met during the last sleep still counts; done is called many
// times and must bear that.
template <class Done>
bool waitFor(Done done, int ms = 5000) {
  for (int i = 0; i < ms / 5 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

// `luaWebSessions` is read under the manager's lock: the pool's threads change it.
size_t webSessions() {
  std::lock_guard guard(*LuaManager::lock);
  return LuaManager::luaWebSessions->size();
}

bool inWebSessions(const RecordPtr& r) {
  std::lock_guard guard(*LuaManager::lock);
  return LuaManager::luaWebSessions->contains(Value(r));
}

// What the process-wide instance lists hold.
struct Counts {
  // The initializers take the snapshot: a Counts holds the sizes at the moment it is made, so
  // `Counts{} == before` compares now with then.
  size_t web = webSessions();
  size_t handlers = LuaManager::luaInstanceUnhandledExceptions.size();
  size_t observers = brindle::display::EventDispatcher::onInstanceAddedList().size();
  bool operator==(const Counts&) const = default;
};

std::string bodyOf(const std::string& response) {
  size_t end = response.find("\r\n\r\n");
  // An answer without the blank line gives an empty text, the same as one with an empty body.
  return end == std::string::npos ? "" : response.substr(end + 4);
}

TEST(LuaInstancePoolThreadTest, TakenInstancesAreFreshDistinctAndNeverHandedOutAgain) {
  Counts before;
  auto manager = LuaManager::create();
  // Three instances are kept ready, fewer than the twelve taken below, so the pool has to supply
  // new ones along the way.
  auto pool = std::make_shared<hlua::LuaInstancePool>(manager, 3, 2);
  std::vector<RecordPtr> taken;
  for (int i = 0; i < 12; ++i) {
    RecordPtr r = pool->take("page" + std::to_string(i) + ".lua", Value(), nullptr);
    ASSERT_TRUE(r);
    // Registered as a request's instance, on this thread, under the request's name.
    EXPECT_TRUE(inWebSessions(r));
    EXPECT_EQ(r->get(hlua::InstanceRecord::NAME).toString(), "page" + std::to_string(i) + ".lua");
    EXPECT_TRUE(LuaManager::sameThread(hlua::InstanceRecord::thread(r), brindle::Thread::current()));
    // The global stays in the Lua state, so an instance that had run before would fail this
    // assertion.
    pool->run(r, Value("assert(marker == nil, 'used before') marker = true"));
    taken.push_back(r);
    if (i % 2) pool->release(r);  // ended by the pool's threads while the others are held
  }
  // Addresses can be compared because `taken` still holds all the records, the released ones
  // included; otherwise a freed address could turn up again.
  std::set<const brindle::Record*> distinct;
  for (const auto& r : taken) distinct.insert(r.get());
  EXPECT_EQ(distinct.size(), taken.size());
  // The prepared ones wait outside the lists; the used ones leave them once ended.
  EXPECT_TRUE(waitFor([&] { return pool->ready() == 3; }));
  // The six odd instances were released and the six even ones are still held, which leaves 6 above
  // the start.
  EXPECT_TRUE(waitFor([&] { return webSessions() == before.web + 6; }));
  for (size_t i = 0; i < taken.size(); i += 2) pool->release(taken[i]);
  pool->close();
  // A second close must change nothing.
  pool->close();
  EXPECT_EQ(pool->ready(), 0);
  EXPECT_TRUE(Counts{} == before);
  // The records outlive their Lua states: each has either no Lua object or one whose handle is
  // null.
  for (const auto& r : taken) EXPECT_FALSE(hlua::InstanceRecord::lua(r) && !hlua::InstanceRecord::lua(r)->handle().isNull());
  // After its close a pool still answers, making and ending each instance in place.
  RecordPtr late = pool->take("late.lua", Value(), nullptr);
  ASSERT_TRUE(late);
  pool->release(late);
  EXPECT_TRUE(Counts{} == before);
}

TEST(LuaInstancePoolThreadTest, ThreadsByDefaultFollowTheCoresTheProcessMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  int onOne = hlua::LuaInstancePool::defaultThreads();
  // The values -1 ask for the defaults, which are worked out while the mask holds a single core.
  // The mask is restored before anything is checked, so a failed expectation does not leave the
  // test thread on one core.
  auto pool = std::make_shared<hlua::LuaInstancePool>(LuaManager::create(), -1, -1);
  sched_setaffinity(0, sizeof saved, &saved);
  EXPECT_EQ(onOne, 1);
  EXPECT_EQ(pool->threads, 1);
  EXPECT_EQ(pool->size, 8);
  int all = CPU_COUNT(&saved);
  // One core is left out, within 1 to 8: 4 cores give 3 threads, 16 give 8, and a single core
  // still gives 1.
  EXPECT_EQ(hlua::LuaInstancePool::defaultThreads(), std::clamp(all - 1, 1, 8));
  EXPECT_EQ(hlua::LuaInstancePool::defaultSize(3), 12);
}

TEST(LuaInstancePoolThreadTest, RequestsNeverSeeEachOthersGlobals) {
  brindle::test::TempDir dir;
  // Each page counts its runs in a global and reports a global that only the other page sets.
  dir.write("a.lua", "runs = (runs or 0) + 1 fromA = 'a' Lib.Web.Response.writeString(runs .. tostring(fromB))");
  dir.write("b.lua", "runs = (runs or 0) + 1 fromB = 'b' Lib.Web.Response.writeString(runs .. tostring(fromA))");
  auto manager = LuaManager::create();
  auto server = std::make_shared<WebServer>("127.0.0.1", 0, dir.file(""), Value(std::static_pointer_cast<brindle::Object>(manager)));
  // Far fewer than the forty requests below, so prepared instances have to be replaced while the
  // requests are served.
  server->luaPoolSize = 2;
  test::ServerRun<WebServer> run(server);
  ASSERT_GT(run.port(), 0);
  test::RawClient c(run.port());
  std::string pipelined;
  for (int i = 0; i < 40; ++i) pipelined += std::string("GET /") + (i % 2 ? "b" : "a") + ".lua HTTP/1.1\r\nHost: x\r\n\r\n";
  c.send(pipelined);
  std::string got = c.readUntil("HTTP/1.1 200 OK", 20, 40);
  size_t answers = 0, fresh = 0;
  // The bodies hold no blank line, so each match ends the head of an answer and its body starts 4
  // characters on. "1nil" means a first run that does not see the other page's global; a reused
  // instance would give "2" or the other page's letter.
  for (size_t at = got.find("\r\n\r\n"); at != std::string::npos; at = got.find("\r\n\r\n", at + 4)) {
    ++answers;
    if (got.compare(at + 4, 4, "1nil") == 0) ++fresh;
  }
  EXPECT_EQ(answers, 40u) << got;
  EXPECT_EQ(fresh, 40u) << got;
}

TEST(LuaInstancePoolThreadTest, StopAndRestartWithPreparedInstancesLeaveNothingBehind) {
  brindle::test::TempDir dir;
  dir.write("p.lua", "Lib.Web.Response.writeString('page')");
  Counts before;
  auto manager = LuaManager::create();
  Value managerValue(std::static_pointer_cast<brindle::Object>(manager));
  auto socket = std::make_shared<brindle::web::Socket>();
  // Port 0 lets the system pick a free port. The socket is then closed so that both rounds can use
  // that number, which run, getServer and stop need to name the server.
  socket->bind("127.0.0.1", 0);
  int port = socket->localPort();
  socket->close();
  for (int round = 0; round < 2; ++round) {
    std::thread thread([&] { WebServer::run("127.0.0.1", port, dir.file(""), managerValue, nullptr); });
    ASSERT_TRUE(waitFor([&] {
      auto s = WebServer::getServer("127.0.0.1", port);
      // The server may not be registered yet, or be registered but not bound, so both are waited
      // for.
      return s && s->boundPort() == port;
    }));
    test::RawClient c(port);
    c.send("GET /p.lua HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(c.closedWithin(10));
    EXPECT_EQ(bodyOf(c.received()), "page") << c.received();
    // The pool refills in the background; stop with prepared instances waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WebServer::stop("127.0.0.1", port);
    // Counting starts only after run has returned, when the server has finished its clean-up.
    thread.join();
    EXPECT_FALSE(WebServer::isStarted("127.0.0.1", port));
    EXPECT_TRUE(Counts{} == before) << "round " << round;
  }
}

TEST(LuaInstancePoolThreadTest, TheTeardownEndsRequestInstancesAndLaterRequestsStillGetAnAnswer) {
  brindle::test::TempDir dir;
  dir.write("p.lua", "Lib.Web.Response.writeString('page')");
  Counts before;
  auto manager = LuaManager::create();
  auto server = std::make_shared<WebServer>("127.0.0.1", 0, dir.file(""), Value(std::static_pointer_cast<brindle::Object>(manager)));
  test::ServerRun<WebServer> run(server);
  auto fetch = [&] {
    test::RawClient c(run.port());
    // Asking for a close lets the wait below end with the answer, not after its full 10 seconds.
    c.send("GET /p.lua HTTP/1.1\r\nConnection: close\r\n\r\n");
    c.closedWithin(10);
    return c.received();
  };
  EXPECT_EQ(bodyOf(fetch()), "page");
  // The script world goes down (as the teardown has it) while the pool holds prepared ones.
  LuaManager::isLuaTerminating = true;
  manager->initializeTerminate();
  std::string during = fetch();
  EXPECT_EQ(during.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << during;
  // During the teardown a page is answered with 200 and no content, not with an error.
  EXPECT_NE(during.find("Content-Length: 0\r\n"), std::string::npos) << during;
  LuaManager::isLuaTerminating = false;
  // Once it is over, pages run again, each in a fresh instance.
  EXPECT_EQ(bodyOf(fetch()), "page");
  // The server is stopped before the count, since its pool still holds prepared instances and
  // threads.
  EXPECT_TRUE(run.stop());
  EXPECT_TRUE(Counts{} == before);
}

}  // namespace
}  // namespace wtri
