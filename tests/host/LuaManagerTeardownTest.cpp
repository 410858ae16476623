/*
 * Checks what gets released when one script instance is terminated and when the whole manager is
 * disposed. Fake resources that count calls go into the arrays of the instance record, so the
 * teardown reaches them through the record and the counts show what it did. The dispose case steps
 * the frame loop by hand and sets LuaManager::totalThreads itself, to play a script thread that is
 * slow to leave. That counter, the session list and the terminating flag are static and outlive a
 * test, so they have to end up as the next test expects them.
 */
#include <gtest/gtest.h>

#include "core/ClassBuilder.h"
#include "host/InstanceRecord.h"
#include "host/ScriptHarness.h"
#include "platform/display/media/Stage3D.h"
#include "platform/display/window/Lib.h"
#include "platform/display/window/Timer.h"

namespace test {
namespace {

using hlua::LuaManager;

// Stands for the sounds, sockets and connections an instance opens: counts the calls that the
// teardown makes by name.
class FakeResource : public Object {
  BRINDLE_OBJECT
 public:
  explicit FakeResource(bool failing = false) : failing(failing) {}
  void close() {
    // Counted before the throw, so a close that fails still shows up as one call.
    ++closed;
    if (failing) throw Error("stuck");
  }
  void shutdown(bool, bool) { ++shutdowns; }
  bool failing;
  int closed = 0, shutdowns = 0;
  // Both hooks start out set; a null hook after the teardown therefore means that it was cleared.
  FunctionPtr __onConnectSocket = makeFunction([](Args) { return Value(); });
  FunctionPtr __onCloseSocket = makeFunction([](Args) { return Value(); });
};

// Lookup by name sees what is registered here, so a member the teardown calls or clears by name
// has to be listed as well as declared.
const ClassInfo& FakeResource::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FakeResource>("test.Resource")
      .method("close", &FakeResource::close)
      .method("shutdown", &FakeResource::shutdown)
      .field("__onConnectSocket", &FakeResource::__onConnectSocket)
      .field("__onCloseSocket", &FakeResource::__onCloseSocket)
      .build();
  return info;
}

TEST(LuaManagerTerminate, ReleasesEverythingTheInstanceOwns) {
  auto manager = LuaManager::create();
  auto owner = Array::make();
  auto parent = manager->makeLuaInstance(owner, "main", true, Value(), nullptr);
  // The control case: it shares the owner array with parent and must still be there once parent is
  // gone.
  auto other = manager->makeLuaInstance(owner, "other", true, Value(), nullptr);
  auto child = manager->makeLuaInstance(nullptr, "thread", false, Value(), nullptr);
  // The link between a script thread and its owner runs both ways: the child names its owner here,
  // and the owner's threads array gets the child on the next line.
  child->set(hlua::InstanceRecord::THREAD_OWNER, parent);
  parent->get(hlua::InstanceRecord::THREADS).array()->push(child);
  manager->runLuaInstance("", parent, nullptr);

  auto failingSound = std::make_shared<FakeResource>(true);
  auto sound = std::make_shared<FakeResource>();
  auto socket = std::make_shared<FakeResource>();
  auto connection = std::make_shared<FakeResource>();
  // The timer has to be running beforehand, or the later check on running() would pass without a
  // teardown.
  auto timer = std::make_shared<display::Timer>(1000, 0);
  timer->__onTimerStop = makeFunction([](Args) { return Value(); });
  timer->start();
  // The failing sound goes in ahead of the good one, so in a walk from the front its error comes
  // while the good one is still open.
  parent->get(hlua::InstanceRecord::SOUNDS).array()->push(failingSound);
  parent->get(hlua::InstanceRecord::SOUNDS).array()->push(sound);
  parent->get(hlua::InstanceRecord::SOCKETS).array()->push(socket);
  parent->get(hlua::InstanceRecord::TIMERS).array()->push(timer);
  parent->get(hlua::InstanceRecord::OPENED_CONNECTIONS).array()->push(connection);
  // The test thread's queue may already hold messages, so the later check compares against this
  // count and not against zero.
  size_t queued = Thread::current()->pendingMessages();

  manager->terminateLuaInstance(parent);

  EXPECT_EQ(failingSound->closed, 1);
  EXPECT_EQ(sound->closed, 1);  // one failing sound does not stop the others
  EXPECT_EQ(socket->shutdowns, 1);
  EXPECT_EQ(socket->closed, 1);
  EXPECT_FALSE(socket->__onConnectSocket);
  EXPECT_FALSE(timer->running());
  EXPECT_FALSE(timer->__onTimerStop);
  EXPECT_EQ(connection->closed, 1);
  using IR = hlua::InstanceRecord;
  for (const char* released : {IR::SOUNDS, IR::TIMERS, IR::SOCKETS, IR::LOG_LUA}) {
    EXPECT_TRUE(parent->get(released).isNull()) << released;
  }
  // Unlike the four fields above, which become null, this array stays in the record and is just
  // emptied.
  EXPECT_TRUE(parent->get(hlua::InstanceRecord::OPENED_CONNECTIONS).array()->empty());
  // The LuaLib object also stays in the record; what shows the closed state is its null handle.
  EXPECT_TRUE(parent->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>()->handle().isNull());
  // The script thread ended first and got the wake-up message. Its thread is this one, which
  // ends the instance itself and so is in no wait to be stopped: its later waits still work.
  EXPECT_EQ(Thread::current()->pendingMessages(), queued + 1);
  // The loop that follows reads the queue back down to the count noted before the teardown, so the
  // wake-up message is not left for later code on this thread.
  EXPECT_FALSE(Thread::current()->stopRequested());
  while (Thread::current()->pendingMessages() > queued) Thread::current()->readMessage(false);
  EXPECT_FALSE(owner->contains(parent));
  EXPECT_TRUE(owner->contains(other));

  parent->get(hlua::InstanceRecord::THREADS).array()->remove(child);  // as the thread's own ending does

  manager->terminateLuaInstance(parent);  // a second time passes over what is gone
  EXPECT_TRUE(owner->contains(other));
  manager->terminateLuaInstance(other);
}

TEST(LuaManagerTerminate, DisposeWaitsForScriptThreadsAndReportsOnce) {
  auto manager = LuaManager::create();
  auto container = std::make_shared<display::Sprite>();
  container->addChild(std::make_shared<display::Sprite>());
  manager->currentStage = container;
  auto stage3D = display::Lib::stage()->stage3Ds->at(0).as<display::Stage3D>();
  stage3D->requestContext3D();
  // A reference of its own, because dispose clears stage3D->context3D and the test still inspects
  // the context afterwards.
  auto context = stage3D->context3D;
  // Switched on so that finding it off after dispose proves a reset.
  context->enable(0x0B71);
  auto record = manager->makeLuaInstance(LuaManager::luaSessions, "main", true, Value(), nullptr);
  manager->runLuaInstance("", record, nullptr);
  FunctionPtr defaultHook = LuaManager::defaultUnhandledException;

  int disposed = 0, second = 0;
  // Set by hand, with no real thread behind it; it holds back completion until the test sets it to
  // zero.
  LuaManager::totalThreads = 1;  // a script thread still running
  manager->dispose(makeFunction([&](Args) {
    ++disposed;
    return Value();
  }));
  // Called while the first dispose is still under way. Its callback is not queued behind the first
  // one: second is still 0 at the end.
  manager->dispose(makeFunction([&](Args) {
    ++second;
    return Value();
  }));
  EXPECT_TRUE(LuaManager::isLuaTerminating);
  EXPECT_EQ(manager->makeLuaInstance(nullptr, "late", false, Value(), nullptr), nullptr);
  EXPECT_FALSE(LuaManager::luaSessions->contains(record));
  EXPECT_TRUE(manager->currentStage.isNull());
  EXPECT_EQ(container->numChildren(), 0);
  EXPECT_FALSE(stage3D->context3D);
  EXPECT_TRUE(context->disposed);
  EXPECT_FALSE(context->isEnabled(0x0B71));
  EXPECT_EQ(context->culling, 3);

  // Ten frames run in all: five with the thread counted, one that finds the count at zero, one
  // that reports, and three more to show that the report is not repeated.
  for (int i = 0; i < 5; ++i) display::Lib::step();
  EXPECT_EQ(disposed, 0);  // the thread has not left
  LuaManager::totalThreads = 0;
  display::Lib::step();
  EXPECT_EQ(disposed, 0);  // completion comes on the frame after the threads left
  display::Lib::step();
  EXPECT_EQ(disposed, 1);
  for (int i = 0; i < 3; ++i) display::Lib::step();
  EXPECT_EQ(disposed, 1);
  EXPECT_EQ(second, 0);
  // The flag has to drop again, since makeLuaInstance returns null for as long as it is set.
  EXPECT_FALSE(LuaManager::isLuaTerminating);
  EXPECT_TRUE(same(display::Lib::stage()->onUnhandledException, defaultHook));
}

}  // namespace
}  // namespace test
