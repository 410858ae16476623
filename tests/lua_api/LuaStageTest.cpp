/*
 * Checks what a script sees as Lib.Media.Display.stage: its own container, a LuaStage, standing in
 * for the real stage. Properties and listeners pass through to the real stage, children go into
 * the container, and events that name the stage or an object outside the container are shown to
 * the script with the container instead. The fixture puts a container on the process-wide stage
 * and runs a main instance; tests then drive the display from C++ with steps, mouse input or
 * events and read the script's globals back. Since the stage outlives each test, whatever a test
 * changes on it has to be put back.
 */
#include <gtest/gtest.h>

#include "host/InstanceRecord.h"
#include "host/ScriptHarness.h"
#include "lua_api/LuaStage.h"
#include "platform/display/events/Events.h"
#include "platform/display/window/Lib.h"

namespace test {
namespace {

// A main instance whose script container is on the stage, as the run view sets it up.
class StageScript : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = hlua::LuaManager::create();
    container = std::make_shared<api::LuaStage>();
    display::Lib::stage()->addChild(container);
    // The manager is given the container before the instance is made, so the instance finds its
    // stage from the start.
    manager->currentStage = container;
    exits = Array::make();
    // Records each call as a [code, restart] pair instead of ending anything, so a script runs on
    // after System.exit() and can make several calls in one go.
    auto exit = fn([this](const Value& code, const Value& restart) { exits->push(Array::make({code, restart})); });
    instance = manager->makeLuaInstance(hlua::LuaManager::luaSessions, "main", true, Value(), nullptr);
    manager->runLuaInstance("", instance, exit);
  }
  // The stage is shared by all tests in the process, and the cases below leave it with another
  // frame rate and colour. Running here, the reset also happens after a failed assertion.
  void TearDown() override {
    manager->terminateLuaInstance(instance);
    display::Lib::stage()->removeChild(container);
    display::Lib::stage()->setFrameRate(60);
    display::Lib::stage()->color = 0xFFFFFF;
  }
  Value run(const std::string& lua) { return instance->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>()->execute(lua, "main"); }

  std::shared_ptr<hlua::LuaManager> manager;
  std::shared_ptr<api::LuaStage> container;
  RecordPtr instance;
  ArrayPtr exits;
};

TEST_F(StageScript, TheWrapperStandsForTheStage) {
  struct Case {
    const char* what;
    const char* lua;
    Value expected;
  };
  // The cases run in order on one stage. The one below the range first sets 30, so that reading
  // 30.0 afterwards proves the refused 11.9 changed nothing. Its message starts with a script
  // position because the assignment is made by Lua code; the setter called straight by pcall has
  // no Lua caller to name.
  const Case cases[] = {
      {"it is the container", "return Lib.Media.Display.stage.name", "LuaStage"},
      {"frame rate 12", "local s = Lib.Media.Display.stage s.frameRate = 12 return s.frameRate", 12.0},
      {"frame rate 1000", "local s = Lib.Media.Display.stage s.frameRate = 1000 return s.frameRate", 1000.0},
      {"frame rate below the range",
       "local s = Lib.Media.Display.stage s.frameRate = 30 "
       "local ok, e = pcall(function() s.frameRate = 11.9 end) return e .. ' ' .. s.frameRate",
       "[string \"main\"]:1: Frame rate must be in 12...1000 range 30.0"},
      {"frame rate above the range", "local ok, e = pcall(Lib.Media.Display.stage.set_frameRate, 1001) return e",
       "Frame rate must be in 12...1000 range"},
      {"colour", "local s = Lib.Media.Display.stage return s:set_color(0x123456) == 0x123456 and s.color", 0x123456},
      {"read-only size", "local s = Lib.Media.Display.stage s.stageWidth = 5 return s.stageWidth ~= 5", true},
      {"stage3Ds", "return #Lib.Media.Display.stage.stage3Ds", 1},
      {"a sprite goes into the wrapper",
       "local s = Lib.Media.Display.stage local c = s:getChildAt(0) return c == nil", true},
  };
  for (const Case& c : cases) {
    Value got = run(c.lua);
    EXPECT_TRUE(same(got, c.expected)) << c.what << ": got " << got.toString();
  }
  display::Lib::stage()->resize(1024, 700);
  EXPECT_EQ(run("return Lib.Media.Display.stage.stageWidth").toInt(), 1024);
  // TearDown does not reset the size, so it is set again here for the tests that follow.
  display::Lib::stage()->resize(800, 600);
  auto sprite = std::make_shared<display::Sprite>();
  instance->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>()->setVars(Record::make({{"sprite", sprite}}));
  run("Lib.Media.Display.stage:addChild(sprite)");
  // The script called addChild on its stage, yet the parent is the container, so removing the
  // container takes the script's objects off the real stage as well.
  EXPECT_EQ(sprite->parent(), container);
}

// The script keeps onFrame in a global because removing a listener needs the same function that
// was added. Each target is compared with the wrapper, as the script has no other stage to compare
// with.
TEST_F(StageScript, ListenersThroughTheWrapperAreTheStagesAndSeeTheContainer) {
  run("frames = 0 onFrame = function() frames = frames + 1 end "
      "Lib.Media.Display.stage:addEventListener('enterFrame', onFrame) "
      "Lib.Media.Display.stage:addEventListener('click', function(e) "
      "  clickTarget = e.target == Lib.Media.Display.stage "
      "  clickCurrent = e.currentTarget == Lib.Media.Display.stage "
      "  clickX = e.stageX end)");
  // One enterFrame for each step gives 3; the step after the removal must leave the count there.
  for (int i = 0; i < 3; ++i) display::Lib::step();
  EXPECT_EQ(run("return frames").toInt(), 3);
  run("Lib.Media.Display.stage:removeEventListener('enterFrame', onFrame)");
  display::Lib::step();
  EXPECT_EQ(run("return frames").toInt(), 3);

  // Press and release at the same point make the click.
  display::Lib::injectMouse("mouseDown", 40, 30, true);
  display::Lib::injectMouse("mouseUp", 40, 30, false);
  EXPECT_TRUE(run("return clickTarget").boolValue());
  EXPECT_TRUE(run("return clickCurrent").boolValue());
  EXPECT_EQ(run("return clickX").toFloat(), 40.0);
}

// Objects on the stage outside the script's container (the console, the main object) reach
// a script's stage listeners as the container, in a copy; its own objects stay themselves.
TEST_F(StageScript, HostObjectsOnTheStageReachScriptsAsTheContainer) {
  auto host = std::make_shared<display::Sprite>();
  host->graphics()->beginFill(0xFF0000, 1);
  host->graphics()->drawRect(100, 100, 50, 50);
  host->graphics()->endFill();
  // Added beside the container, not into it, which is what makes it a host object for the script.
  display::Lib::stage()->addChild(host);
  auto own = std::make_shared<display::Sprite>();
  own->graphics()->beginFill(0x00FF00, 1);
  own->graphics()->drawRect(0, 0, 50, 50);
  own->graphics()->endFill();
  container->addChild(own);
  instance->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>()->setVars(Record::make({{"own", own}}));
  run("targets = {} Lib.Media.Display.stage:addEventListener('click', function(e) "
      "  targets[#targets + 1] = (e.target == Lib.Media.Display.stage and 'stage') or (e.target == own and 'own') "
      "    or tostring(e.target) end)");
  // The host's own listener, added as the console adds its own: before any instance observes.
  Value hostTarget;
  // Takes the instance off the list of observers while the host adds its listener, so that the
  // listener is not counted as the script's, then puts it back for the clicks.
  auto& observers = display::EventDispatcher::onInstanceAddedList();
  observers.remove(instance);
  host->addEventListener("click", fn([&](const Value& e) { hostTarget = e.as<display::Event>()->target; }));
  observers.push(instance);
  // 120 lies in the host's square, which covers 100 to 150, and 20 in the script's own, which
  // covers 0 to 50; hence "stage own" in that order.
  for (double x : {120.0, 20.0}) {
    display::Lib::injectMouse("mouseDown", x, x, true);
    display::Lib::injectMouse("mouseUp", x, x, false);
  }
  EXPECT_EQ(run("return table.concat(targets, ' ')").toString(), "stage own");
  EXPECT_TRUE(same(hostTarget, Value(host))) << hostTarget.toString();  // the host's listener saw the real one
  // TearDown removes only the container, so the host sprite has to leave the shared stage here.
  display::Lib::stage()->removeChild(host);
}

TEST_F(StageScript, AFocusEventNamingTheStageReachesTheScriptAsACopy) {
  run("Lib.Media.Display.stage:addEventListener('mouseFocusChange', function(e) "
      "  related = e.relatedObject == Lib.Media.Display.stage end)");
  auto stage = display::Lib::stage();
  // Here the stage is named by relatedObject, not by the target, so that field needs the same
  // replacement.
  auto event = std::make_shared<display::FocusEvent>("mouseFocusChange", true, false, Value(stage));
  stage->dispatchEvent(event);
  EXPECT_TRUE(run("return related").boolValue());
  EXPECT_TRUE(same(event->relatedObject, stage));  // the dispatched event is left as it was
}

TEST_F(StageScript, SystemExitAndRestartReachTheExitFunction) {
  run("Lib.Media.System.exit(3) Lib.Media.System.restart() Lib.Media.System.restart(true) Lib.Media.System.gc()");
  // Four calls but three entries, since gc() does not reach the exit function. A restart passes
  // code 0, with or without its argument.
  ASSERT_EQ(exits->size(), 3u);
  EXPECT_EQ(exits->at(0).toString(), "[3,false]");
  EXPECT_EQ(exits->at(1).toString(), "[0,true]");
  EXPECT_EQ(exits->at(2).toString(), "[0,true]");
  EXPECT_EQ(run("local ok, e = pcall(Lib.Media.System.getURL, 'not a url') return e").toString(),
            "Not a URL: not a url");
}

TEST(LuaMedia, WithoutStageSupportTheStageIsNil) {
  auto manager = hlua::LuaManager::create();
  // A container is set all the same, so the nil stage must come from how the instance is made:
  // with no session map and with false where the fixture passes true.
  manager->currentStage = std::make_shared<api::LuaStage>();
  auto record = manager->makeLuaInstance(nullptr, "worker", false, Value(), nullptr);
  manager->runLuaInstance("", record, nullptr);
  auto lua = record->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>();
  EXPECT_TRUE(lua->execute("return Lib.Media.Display.stage == nil", "c").boolValue());
  EXPECT_TRUE(lua->execute("Lib.Media.System.exit(1) return true", "c").boolValue());  // no exit function: nothing
  manager->terminateLuaInstance(record);
}

}  // namespace
}  // namespace test
