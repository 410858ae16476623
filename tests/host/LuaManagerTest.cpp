/*
 * Follows script instances through LuaManager: making the record, running scripts, counting
 * listeners, handling errors and ending the instance. Errors are traced to the places where they
 * can land: the harness log, the trace output, the web client's error response, or a C++ exception
 * out of runLuaInstance. Several tests use a ScriptHarness, whose instance has the test thread as
 * its home, so listeners added from C++ are booked to it; the others make records straight from a
 * manager. The installed modules, the terminating flag and the stage are shared between tests, so
 * a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/ClassBuilder.h"
#include "core/Trace.h"
#include "host/DefaultLuaVars.h"
#include "host/ScriptHarness.h"
#include "host/WebClient.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"

#include "host/InstanceRecord.h"
#include "lua_api/LibModules.h"
#include "platform/display/window/Lib.h"

namespace test {
namespace {

using hlua::LuaManager;

// Collects the trace output while it lives.
class TraceCapture {
 public:
  // The callback keeps the address of this object, so the object must not be copied or moved while
  // it is installed.
  TraceCapture() {
    setTraceOutput([this](const Value& v, const PosInfos& pos) {
      // Trace calls may come from several threads, so the line list is touched only under the
      // mutex.
      std::lock_guard lock(mutex_);
      lines_.push_back(formatTraceLine(v, pos));
    });
  }
  // A destructor body runs before the members are destroyed, so the callback is replaced while
  // mutex_ and lines_ still exist.
  ~TraceCapture() { setTraceOutput(nullptr); }
  std::string all() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
  }

 private:
  // Mutable so that all(), which is const, can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Being an Object lets the client travel as a Value into the instance record, while the WebClient
// side receives the error answer.
class FakeWebClient : public Object, public hlua::WebClient {
  BRINDLE_OBJECT
 public:
  // A later response overwrites an earlier one, so the fields show the last answer, and a code of
  // 0 means that none was sent.
  void sendErrorResponse(int c, const std::string& t, const std::string& m) override {
    code = c;
    title = t;
    message = m;
  }
  int code = 0;
  std::string title, message;
};

const ClassInfo& FakeWebClient::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FakeWebClient>("test.WebClient").build();
  return info;
}

TEST(LuaManager, InstanceRecordHasItsNineteenFields) {
  auto manager = LuaManager::create();
  auto owner = Array::make();
  auto record = manager->makeLuaInstance(owner, "main", true, Value(), nullptr);
  ASSERT_TRUE(record);
  const char* names[] = {"name", "owner", "supportStage", "webClient", "logLua", "lua", "thread",
                         "threadOwner", "threads", "sockets", "sounds", "timers", "dispatchers",
                         "openedConnections", "onError", "onUnhandledException", "onEventAdded",
                         "onEventRemoved", "onBeforeEventDispatch"};
  // The list holds 19 different names; a size of 19 with every one of them present leaves no room
  // for an extra field.
  EXPECT_EQ(record->size(), 19u);
  for (const char* n : names) EXPECT_TRUE(record->has(n)) << n;
  // The names the code uses are the record's.
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(hlua::InstanceRecord::FIELDS[i], names[i]);
  // The owner array passed to makeLuaInstance receives the record, and terminating the instance
  // takes it out again.
  EXPECT_TRUE(owner->contains(record));
  EXPECT_TRUE(same(record->get(hlua::InstanceRecord::THREAD), Thread::current()));
  EXPECT_TRUE(LuaManager::sameThread(Thread::current(), Thread::current()));
  EXPECT_FALSE(LuaManager::sameThread(nullptr, Thread::current()));
  // The stage has one hook for unhandled exceptions, and the fan-out handler occupies it once an
  // instance exists.
  EXPECT_TRUE(same(display::Lib::stage()->onUnhandledException, LuaManager::fanOutHandler()));
  manager->terminateLuaInstance(record);
  EXPECT_FALSE(owner->contains(record));
}

TEST(LuaManager, NothingIsCreatedOrRunWhileTheWorldIsTornDown) {
  auto manager = LuaManager::create();
  // Set by hand to imitate a dispose in progress. The flag is static, so leaving it true would
  // make later tests get null instead of an instance.
  LuaManager::isLuaTerminating = true;
  EXPECT_EQ(manager->makeLuaInstance(nullptr, "t", false, Value(), nullptr), nullptr);
  LuaManager::isLuaTerminating = false;
  manager->runLuaInstance("x = 1", nullptr, nullptr);  // a null instance does nothing
}

TEST(LuaManager, AnErrorWhileTheLockIsHeldLeavesTheLockFree) {
  auto manager = LuaManager::create();
  auto record = manager->makeLuaInstance(nullptr, "t", false, Value(), nullptr);
  // With no modules installed, building the globals fails under the lock.
  hlua::DefaultLuaVars::install({});
  // The check does not abort the test when it fails, so the modules are reinstalled on the next
  // line either way.
  EXPECT_THROW(manager->runLuaInstance("", record, nullptr), Error);
  brindle::api::LibModules::install();
  // The attempt is made on another thread because the test thread cannot judge a lock it might
  // still hold itself: a recursive one would simply let its holder in again.
  auto free = std::async(std::launch::async, [] {
    bool got = LuaManager::lock->try_lock();
    // A successful try_lock has to be undone by the same thread, before the task ends.
    if (got) LuaManager::lock->unlock();
    return got;
  });
  EXPECT_TRUE(free.get());
  manager->terminateLuaInstance(record);
}

// Modules are built when a script first reads them: one that fails fails that read, as a Lua
// error the script can catch, and the other modules still work.
TEST(LuaManager, AModuleThatFailsToBuildFailsTheReadOfIt) {
  auto modules = brindle::api::LibModules::entries();
  // Works on a copy of the regular entries, so just the added module fails and Lib.Sys is still
  // there to compare with.
  std::vector<hlua::DefaultLuaVars::Module> broken(modules.begin(), modules.end());
  broken.push_back({"Broken", [](const hlua::ModuleContext&) -> Value { throw Error("broken module"); }});
  hlua::DefaultLuaVars::install(broken);
  {
    // The harness lives in an inner scope, so its instance is gone before the regular modules are
    // installed again.
    ScriptHarness h;
    // The script joins three parts: "false" from the pcall, the error text, and "function" as the
    // type of Lib.Sys.trace. The last part is read after the failure, which shows that the Lua
    // state is still usable.
    Value got = h.run("local ok, e = pcall(function() return Lib.Broken.x end) "
                      "return tostring(ok) .. ' ' .. tostring(e) .. ' ' .. type(Lib.Sys.trace)");
    EXPECT_NE(got.toString().find("false"), std::string::npos) << got.toString();
    EXPECT_NE(got.toString().find("broken module"), std::string::npos) << got.toString();
    EXPECT_NE(got.toString().find("function"), std::string::npos) << got.toString();
  }
  brindle::api::LibModules::install();
}

TEST(LuaManager, ErrorsReachTheLogAndDropTheInstanceListeners) {
  ScriptHarness h;
  auto sprite = std::make_shared<display::Sprite>();
  auto listener = makeFunction([](Args) { return Value(); });
  // The three calls on one sprite make a single dispatcher entry with a counter of 3. The two
  // "tick" calls differ only in the last argument, yet they count separately.
  sprite->addEventListener("click", listener);  // on the instance's home thread: it is counted
  sprite->addEventListener("tick", listener);
  sprite->addEventListener("tick", listener, true);
  auto dispatchers = h.instance->get(hlua::InstanceRecord::DISPATCHERS).array();
  ASSERT_EQ(dispatchers->size(), 1u);
  EXPECT_EQ(dispatchers->at(0).record()->get(hlua::InstanceRecord::COUNTER).toInt(), 3);

  h.run("local a = \n = 2", "main");
  ASSERT_EQ(h.lines().size(), 1u);
  EXPECT_NE(h.lastLine().find("[string \"main\"]:2:"), std::string::npos) << h.lastLine();
  // A script that does not even compile still costs the instance its listeners: the bookkeeping is
  // emptied and the sprite itself has none left.
  EXPECT_TRUE(dispatchers->empty());
  EXPECT_EQ(sprite->listenerCount(), 0u);
}

TEST(LuaManager, ListenerBookkeepingCountsOnlyTheHomeThread) {
  ScriptHarness h;
  auto a = std::make_shared<display::Sprite>();
  auto b = std::make_shared<display::Sprite>();
  auto f = makeFunction([](Args) { return Value(); });
  auto g = makeFunction([](Args) { return Value(); });
  // The home thread adds two listeners on a and one on b, which gives two entries with counters 2
  // and 1.
  a->addEventListener("x", f);
  a->addEventListener("y", f);
  b->addEventListener("x", g);
  // Joined at once, so the listener is in place before the counts are read. It would have raised
  // b's counter to 2 if it had been booked to this instance.
  std::thread([&] { b->addEventListener("z", f); }).join();  // another thread's listener
  auto dispatchers = h.instance->get(hlua::InstanceRecord::DISPATCHERS).array();
  ASSERT_EQ(dispatchers->size(), 2u);
  EXPECT_EQ(dispatchers->at(1).record()->get(hlua::InstanceRecord::COUNTER).toInt(), 1);
  // Two removals bring a's counter from 2 to 0, and at zero the whole entry leaves the list, so
  // one entry remains.
  a->removeEventListener("x", f);
  a->removeEventListener("y", f);
  EXPECT_EQ(dispatchers->size(), 1u);
  h.manager->clearLuaInstanceEvents(h.instance);
  EXPECT_TRUE(dispatchers->empty());
  EXPECT_EQ(b->listenerCount(), 1u);  // the other thread's listener stays
  // Clearing also takes the instance off the observer list for added listeners, not just the
  // listeners it had.
  EXPECT_FALSE(display::EventDispatcher::onInstanceAddedList().contains(h.instance));
}

TEST(LuaManager, EventsOnTheStageReachScriptsRetargetedToTheirContainer) {
  ScriptHarness h;
  auto container = std::make_shared<display::Sprite>();
  // Events dispatched on the stage are shown to listeners as if they came from this container.
  h.manager->currentStage = container;
  auto stage = display::Lib::stage();
  Value seenTarget, seenCurrent;
  // The values are copied out during the call, because the retargeting is checked as the listener
  // sees it.
  auto listener = makeFunction([&](Args a) {
    seenTarget = getMember(a[0], "target");
    seenCurrent = getMember(a[0], "currentTarget");
    return Value();
  });
  stage->addEventListener("ping", listener);
  stage->dispatchEvent(std::make_shared<display::Event>("ping"));
  EXPECT_TRUE(same(seenTarget, container));
  EXPECT_TRUE(same(seenCurrent, container));
  // The stage outlives the test and the listener holds references to local variables, so it must
  // be removed before they go out of scope.
  stage->removeEventListener("ping", listener);
}

TEST(LuaManager, UnhandledErrorsOfListenersEndOnlyTheirInstance) {
  ScriptHarness h;
  auto sprite = std::make_shared<display::Sprite>();
  sprite->addEventListener("go", makeFunction([](Args) -> Value { throw Error("listener broke"); }));
  // The listener's error must not come out of dispatchEvent; if it did, the test would stop here.
  sprite->dispatchEvent(std::make_shared<display::Event>("go"));
  auto lines = h.lines();
  // Two lines are logged, in a fixed order: first the termination notice, then the error text
  // itself.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], LuaManager::TERMINATED_LINE);
  EXPECT_EQ(lines[1], "listener broke");
  EXPECT_EQ(sprite->listenerCount(), 0u);
  EXPECT_EQ(h.run("return 1 + 1").toInt(), 2);  // the instance itself still runs
}

TEST(LuaManager, WithoutALogFunctionErrorsGoToTheTraceOutput) {
  // Declared before the harness and so destroyed after it, which means that traces made while the
  // harness is torn down still find a live capture.
  TraceCapture capture;
  ScriptHarness h("main", false);
  auto sprite = std::make_shared<display::Sprite>();
  sprite->addEventListener("go", makeFunction([](Args) -> Value { throw Error("escaped"); }));
  sprite->dispatchEvent(std::make_shared<display::Event>("go"));
  // Level 0 keeps Lua from putting a position in front of the message, so the text follows
  // straight after the closing bracket in the trace line.
  h.run("error('nobody listens', 0)");
  std::string out = capture.all();
  EXPECT_NE(out.find("hlua.LuaManager->onError["), std::string::npos) << out;
  EXPECT_NE(out.find("] nobody listens"), std::string::npos) << out;
  EXPECT_NE(out.find(LuaManager::TERMINATED_LINE), std::string::npos) << out;
  EXPECT_NE(out.find("] escaped"), std::string::npos) << out;
}

TEST(LuaManager, AScriptErrorAnswersTheWebRequest) {
  auto manager = LuaManager::create();
  auto client = std::make_shared<FakeWebClient>();
  auto record = manager->makeLuaInstance(LuaManager::luaWebSessions, "page.lua", false, client, nullptr);
  // With level 0 the message has no position prefix, which is why the client's message can be
  // compared for equality below.
  manager->runLuaInstance("error('page failed', 0)", record, nullptr);
  // The script's failure reaches the client as a response and is not thrown to the caller of
  // runLuaInstance.
  EXPECT_EQ(client->code, 500);
  EXPECT_EQ(client->title, "Lua exception");
  EXPECT_EQ(client->message, "page failed");
  manager->terminateLuaInstance(record);
  manager->terminateLuaInstance(record);  // twice is harmless
  EXPECT_FALSE(LuaManager::luaWebSessions->contains(record));
}

// Font stand-in: the registry matches on name and style.
class FakeFont : public Object {
  BRINDLE_OBJECT
 public:
  FakeFont(std::string n, std::string s) : fontName(std::move(n)), fontStyle(std::move(s)) {}
  std::string fontName, fontStyle;
  // Static because unregisterFontData is a static method and has no font object to count on. Tests
  // must reset it before counting.
  static int unregistered;
};
int FakeFont::unregistered = 0;

// The two fields are registered so that they can be read by name, and the static method just
// counts how often it is called.
const ClassInfo& FakeFont::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FakeFont>("test.Font")
      .field("fontName", &FakeFont::fontName)
      .field("fontStyle", &FakeFont::fontStyle)
      .staticMethod("unregisterFontData", [](const Value&) { ++FakeFont::unregistered; })
      .build();
  return info;
}

TEST(LuaManager, FontRegistryMatchesNameAndStyle) {
  auto manager = LuaManager::create();
  auto regular = std::make_shared<FakeFont>("Sans", "regular");
  auto bold = std::make_shared<FakeFont>("Sans", "bold");
  auto a = manager->makeLuaInstance(nullptr, "a", false, Value(), nullptr);
  auto b = manager->makeLuaInstance(nullptr, "b", false, Value(), nullptr);
  // Each entry lists the instances that use its font: regular has a and b, bold has a alone.
  manager->fonts->push(Record::make({{hlua::InstanceRecord::FONT, regular}, {hlua::InstanceRecord::LUA_SESSIONS, Array::make({a, b})}}));
  manager->fonts->push(Record::make({{hlua::InstanceRecord::FONT, bold}, {hlua::InstanceRecord::LUA_SESSIONS, Array::make({a})}}));
  // A separate object with the same strings as bold, so a match by identity would not find it.
  // Both fonts are called "Sans", so the name alone would not tell them apart either.
  auto query = std::make_shared<FakeFont>("Sans", "bold");
  ASSERT_TRUE(manager->getRegisteredFont(query));
  EXPECT_TRUE(same(manager->getRegisteredFont(query)->get(hlua::InstanceRecord::FONT), bold));
  // Here the style exists in the registry but the name does not, so there is no match.
  EXPECT_FALSE(manager->isFontRegistered(std::make_shared<FakeFont>("Serif", "bold")));

  FakeFont::unregistered = 0;
  // Ending a shortens the list of regular from two users to one and empties that of bold, so one
  // font is unregistered. Ending b then empties the list of regular and brings the count to 2.
  manager->terminateLuaInstance(a);
  EXPECT_EQ(FakeFont::unregistered, 1);  // bold had only a; regular is still used by b
  manager->terminateLuaInstance(b);
  EXPECT_EQ(FakeFont::unregistered, 2);
}

}  // namespace
}  // namespace test

namespace test {
namespace {

// Instances made on other threads (script threads, web workers) join and leave the observer
// lists while the main thread adds listeners and reports errors through them.
TEST(LuaManager, InstancesOnOtherThreadsJoinTheObserverListsSafely) {
  auto manager = LuaManager::create();
  // Atomic because the makers read it while the test thread writes it.
  std::atomic<bool> stop{false};
  std::vector<std::thread> makers;
  for (int t = 0; t < 3; ++t) {
    // The lambdas capture local variables by reference, so the threads must be joined before the
    // test returns.
    makers.emplace_back([&] {
      for (int i = 0; i < 200 && !stop; ++i) {
        auto instance = manager->makeLuaInstance(nullptr, "worker", false, Value(), nullptr);
        // Each round joins the observer lists and leaves them again, up to 200 times on each of
        // three threads.
        manager->clearLuaInstanceEvents(instance);
      }
    });
  }
  auto dispatcher = std::make_shared<display::Sprite>();
  auto listener = fn([](const Value&) {});
  for (int i = 0; i < 2000; ++i) {
    // Each add is paired with a removal, so the count of listeners ends at zero however the
    // threads interleave. The observer lists are walked while the makers change them.
    dispatcher->addEventListener("custom", listener);
    dispatcher->removeEventListener("custom", listener);
    (void)LuaManager::luaInstanceUnhandledExceptions.items();
  }
  // Ends the makers' loops early once the test thread has done its 2000 rounds; a maker finishes
  // the round it is in before it sees the flag.
  stop = true;
  for (auto& t : makers) t.join();
  EXPECT_EQ(dispatcher->listenerCount(), 0u);
}

}  // namespace
}  // namespace test
