/*
 * Runs the whole application inside the test process, from a start configuration on disk to the
 * teardown of its script. The fixture writes the project files first, the test body then creates
 * the app, and stepping frames by hand drives the exit to its end.
 */
#include <gtest/gtest.h>

#include "app/Brindle.h"
#include "host/InstanceRecord.h"
#include "host/ScriptHarness.h"
#include "platform/display/media/Stage3D.h"
#include "platform/display/window/Lib.h"

namespace test {
namespace {

class BrindleApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // test creates the app. The blanks around the start path are deliberate: the script must still
    // be found.
    std::ofstream(project.root() / "assets" / "config.xml")
        << "<project startPath=' /Main.lua ' title='In-process run'/>";
    project.write("/Main.lua", "ran = true");
  }
  void TearDown() override {
    // The display outlives the test, so the app has to leave it here; `app` is null if creation
    // threw.
    if (app) display::Lib::current()->removeChild(app);
  }
  // Frames until the run view is idle again (its teardown has completed).
  void settle(const std::shared_ptr<view::RunView>& v) {
    // The limit of 20 frames turns a stalled teardown into a failed expectation instead of an
    // endless loop.
    for (int i = 0; i < 20 && v->luaSprite; ++i) display::Lib::step();
  }
  ProjectDir project;
  std::shared_ptr<Brindle> app;
};

TEST_F(BrindleApp, StartsTheConfiguredScriptAndReappliesBlendingOnEveryNewContext) {
  app = Brindle::create();
  auto stage = display::Lib::stage();
  auto runView = app->runView();
  ASSERT_TRUE(runView && runView->luaSprite);
  EXPECT_EQ(stage->title, "In-process run");
  EXPECT_EQ(stage->align, "TL");
  EXPECT_EQ(runView->luaSprite->parent(), stage);
  EXPECT_FALSE(runView->consoleSprite);  // run mode without the console
  auto lua = hlua::LuaManager::luaSessions->at(0).record()->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>();
  EXPECT_TRUE(lua->execute("return ran", "check").boolValue());

  auto slot = stage->stage3Ds->at(0).as<display::Stage3D>();
  for (int round = 0; round < 2; ++round) {  // lost and made again: blending comes back
    slot->requestContext3D();
    EXPECT_EQ(slot->context3D->sourceFactor, 0x302);
    EXPECT_EQ(slot->context3D->destinationFactor, 0x303);
  }

  int readyCalls = 0;
  // Captures `readyCalls` by reference, so the callback must fire before the test body returns.
  runView->onReady = fn([&](int code, bool restart, bool) {
    ++readyCalls;
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(restart);
  });
  runView->luaExit(7, false);
  runView->luaExit(7, false);  // during the teardown: ignored
  settle(runView);
  EXPECT_EQ(readyCalls, 1);
  EXPECT_FALSE(runView->luaSprite);
  EXPECT_TRUE(hlua::LuaManager::luaSessions->empty());
  EXPECT_EQ(stage->getChildIndex(runView->luaSprite), -1);
}

}  // namespace
}  // namespace test
