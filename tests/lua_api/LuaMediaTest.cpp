/*
 * Runs small Lua snippets through a script harness and compares what they return with expected
 * values, then checks from C++ the records kept about timers and fonts. The timer tests read the
 * instance's own TIMERS array next to what the script sees, so a script-side answer and the record
 * behind it must agree. The font test drives the manager directly, because it needs two instances
 * sharing one font list.
 */
#include <gtest/gtest.h>

#include "host/InstanceRecord.h"
#include "host/ScriptCases.h"
#include "platform/display/window/Lib.h"
#include "platform/display/window/Timer.h"

namespace test {
namespace {

TEST(LuaMedia, TablesHoldTheirClassesAndConstants) {
  ScriptHarness h;
  // A row holds a label, a Lua chunk and the value the chunk must return. Some results are
  // computed: the rectangle's right edge is x 1 plus width 3, the matrix returns 2 + 3 from its
  // two offsets, and writing one integer makes the byte array 4 long.
  expectCases(h, {
      {"triangle face", "return Lib.Media.Display3D.Context3DTriangleFace.NONE", 3},
      {"blend factor", "return Lib.Media.Display3D.Context3DBlendFactor.SOURCE_ALPHA", 770},
      {"mouse click", "return Lib.Media.Events.MouseEvent.CLICK", "click"},
      {"enter frame", "return Lib.Media.Events.Event.ENTER_FRAME", "enterFrame"},
      {"context create", "return Lib.Media.Events.Event.CONTEXT3D_CREATE", "context3DCreate"},
      {"stage video", "return Lib.Media.Events.StageVideoEvent.RENDER_STATUS_SOFTWARE", "software"},
      {"stage video has no new", "return Lib.Media.Events.StageVideoEvent.new == nil", true},
      {"bitmap data", "return Lib.Media.Display.BitmapData.PNG .. Lib.Media.Display.BitmapData.JPG", "pngjpg"},
      {"tiles", "return Lib.Media.Display.Tilesheet.TILE_NO_ID", 128},
      {"path commands", "return Lib.Media.Display.GraphicsPathCommand.CUBIC_CURVE_TO", 6},
      {"winding", "return Lib.Media.Display.GraphicsPathWinding.EVEN_ODD", "evenOdd"},
      {"text align", "return Lib.Media.Text.TextFormatAlign.JUSTIFY", "justify"},
      {"soft keyboard", "return Lib.Media.Text.SoftKeyboardType.URL", 5},
      {"endian", "return Lib.Media.Utils.Endian.LITTLE_ENDIAN", "littleEndian"},
      {"orientation", "return Lib.Media.Geom.Orientation3D.QUATERNION", 2},
      {"camera position", "return Lib.Media.CameraPosition.FRONT", "front"},
      {"a sprite", "local s = Lib.Media.Display.Sprite.new() s.x = 5 return s.x", 5.0},
      {"a shape draws", "local s = Lib.Media.Display.Shape.new() s.graphics:beginFill(0xFF0000) "
                        "s.graphics:drawRect(0, 0, 10, 4) return s.width", 10.0},
      {"a point", "return Lib.Media.Geom.Point.new(3, 4).length", 5.0},
      {"a rectangle", "return Lib.Media.Geom.Rectangle.new(1, 2, 3, 4).right", 4.0},
      {"a matrix", "local m = Lib.Media.Geom.Matrix.new() m:translate(2, 3) return m.tx + m.ty", 5.0},
      {"a text field", "local t = Lib.Media.Text.TextField.new() t.text = 'hi' return t.text", "hi"},
      {"a byte array", "local b = Lib.Media.Utils.ByteArray.new() b:writeInt(7) return b.length", 4},
      {"a bitmap", "local d = Lib.Media.Display.BitmapData.new(4, 4, true, 0xFF00FF00) "
                   "return Lib.Media.Display.Bitmap.new(d).width", 4.0},
      {"a static entry", "return Lib.Media.Text.TextFieldAutoSize._.LEFT", "left"},
      {"capabilities", "return Lib.Media.Capabilities._.screenDPI > 0", true},
      {"a loader", "return Lib.Media.Display.Loader.new().content == nil", true},
      {"an FPS counter", "return Lib.Media.Display.FPS.new(0, 0, 0).x", 0.0},
  });
}

TEST(LuaMedia, TimersAreTheInstancesOnlyWhileTheyRun) {
  ScriptHarness h;
  // Fetched once, before any script runs, and read again after each step. The later checks only
  // work because this is the instance's live array and not a snapshot.
  auto timers = h.instance->get(hlua::InstanceRecord::TIMERS).array();
  // `ticks` and `t` are globals on purpose: the later chunks use them, and a Lua local would end
  // with this chunk.
  h.run("ticks = 0 t = Lib.Media.Utils.Timer.new(10, 3) "
        "t:addEventListener('timer', function() ticks = ticks + 1 end)");
  EXPECT_TRUE(timers->empty());
  h.run("t:start()");
  EXPECT_EQ(timers->size(), 1u);
  // Taken out of the array now, because the array is empty after the third tick while the timer is
  // still being driven.
  auto timer = timers->at(0).as<display::Timer>();
  // The start time is read once, so the loop passes fixed times of t0 + 10, 20 and 30 ms whatever
  // the timer does to its own due time. The test drives the ticks by hand and never sleeps.
  auto t0 = timer->due();
  for (int i = 1; i <= 3; ++i) timer->advance(t0 + std::chrono::milliseconds(10 * i));
  EXPECT_EQ(h.run("return ticks").toInt(), 3);
  EXPECT_TRUE(timers->empty());  // it left after its third tick
  // `pcall` is given the constructor itself, so the error raised for the delay of -1 comes back as
  // a returned message that can be compared.
  EXPECT_EQ(h.run("local ok, e = pcall(Lib.Media.Utils.Timer.new, -1, 1) return e").toString(),
            "The delay specified is negative or not a finite number");
}

// The instance's own books do not go through anything a script can reach: whatever a script
// does to a timer's hook fields, `timers` lists exactly the running timers, and the instance's
// end stops them all.
TEST(LuaMedia, ScriptsCannotKeepARunningTimerOutOfTheInstancesBooks) {
  // Each chunk ends with the timer started, whatever happened to its hooks on the way, so one set
  // of expectations fits them all. The fifth chunk stops the timer with its stop hook gone and
  // starts it again: records kept by the hooks would hold a stale entry there.
  const char* acts[] = {
      "t.__onTimerStart = nil t.__onTimerStop = nil t:start()",
      "t.__onTimerStart = nil t:start()",
      "t:start() t.__onTimerStop(t)",          // called by hand while it runs
      "t.__onTimerStart = function() end t:start()",
      "t:start() t.__onTimerStop = nil t:stop() t:start()",
      "t:start() t.__onTimerStart(t) t.__onTimerStart(t)",  // listed once
  };
  for (const char* act : acts) {
    // A new harness for each chunk keeps overwritten hooks and leftover timers from reaching the
    // next one.
    ScriptHarness h;
    auto timers = h.instance->get(hlua::InstanceRecord::TIMERS).array();
    h.run(std::string("t = Lib.Media.Utils.Timer.new(1000, 0) ") + act);
    // The timer is held from C++ as well, so it can still be asked whether it runs after its
    // instance has ended.
    Value timer = h.run("return t");
    ASSERT_TRUE(timer.as<display::Timer>()) << act;
    EXPECT_TRUE(timer.as<display::Timer>()->running()) << act;
    ASSERT_EQ(timers->size(), 1u) << act;
    // The size alone would accept a wrong entry; this checks that the one listed is this very
    // timer.
    EXPECT_TRUE(same(timers->at(0), timer)) << act;
    h.manager->terminateLuaInstance(h.instance);
    EXPECT_FALSE(timer.as<display::Timer>()->running()) << act;
  }
}

// Many timers, each started and given a listener: the books follow every start and stop, and
// the listener hooks count each timer once.
TEST(LuaMedia, ManyTimersKeepExactBooks) {
  ScriptHarness h;
  auto timers = h.instance->get(hlua::InstanceRecord::TIMERS).array();
  auto dispatchers = h.instance->get(hlua::InstanceRecord::DISPATCHERS).array();
  // The delay of 100 seconds keeps ticks out of the picture. The second loop steps by 2 and stops
  // timers 1, 3, up to 19999, so 10000 of the 20000 stay running with their listener.
  h.run("ts = {} local f = function() end "
        "for i = 1, 20000 do local t = Lib.Media.Utils.Timer.new(100000, 0) t:start() "
        "  t:addEventListener('timer', f) ts[i] = t end "
        "for i = 1, 20000, 2 do ts[i]:stop() ts[i]:removeEventListener('timer', f) end");
  EXPECT_EQ(timers->size(), 10000u);
  EXPECT_EQ(dispatchers->size(), 10000u);
  // This count is static and not tied to the instance, so a timer left running by an earlier test
  // in the same process would break the exact number.
  EXPECT_EQ(display::Timer::runningCount(), 10000u);
  // Checks which timers survived: the counts would also be right if the wrong half had been
  // stopped.
  EXPECT_TRUE(h.run("for i = 2, 20000, 2 do if not ts[i].running then return false end end return true").boolValue());
  h.manager->terminateLuaInstance(h.instance);
  EXPECT_EQ(display::Timer::runningCount(), 0u);
}

TEST(LuaMedia, AFontStaysRegisteredUntilItsLastInstanceLetsGo) {
  auto manager = hlua::LuaManager::create();
  // Starts an instance with an empty script on the shared manager, then runs a setup chunk in its
  // Lua state. The chunk leaves `Font`, `font` and `data` as globals for the later chunks, and it
  // needs the DejaVu font file on the machine.
  auto makeRun = [&](const char* name) {
    auto record = manager->makeLuaInstance(nullptr, name, false, Value(), nullptr);
    manager->runLuaInstance("", record, nullptr);
    auto lua = record->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>();
    lua->execute(
        "Font = Lib.Media.Text.Font font = Font.new('DejaVu Sans Mono', 'regular', 'embedded') "
        "bytes = Lib.Media.Utils.ByteArray.new() "
        "local f = io.open('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 'rb') "
        "data = f:read('a') f:close()",
        "setup");
    return std::make_pair(record, lua);
  };
  auto [a, luaA] = makeRun("a");
  auto [b, luaB] = makeRun("b");
  const char* registerFont = "local ba = Lib.Media.Utils.ByteArray.new() ba:writeUTFBytes(data) "
                             "Font.registerFontData(font, ba)";
  luaA->execute(registerFont, "register");
  luaA->execute(registerFont, "register");  // twice from one instance: listed once
  luaB->execute(registerFont, "register");
  // Three registrations from two instances share one entry. This has to be an ASSERT, since the
  // next line reads element 0.
  ASSERT_EQ(manager->fonts->size(), 1u);
  auto entry = manager->fonts->at(0).record();
  // Counts instances and not calls: a registered twice and b once, which gives 2.
  EXPECT_EQ(entry->get(hlua::InstanceRecord::LUA_SESSIONS).array()->size(), 2u);
  // One call is enough to let go of a's hold although it registered twice. The entry stays because
  // b still holds it.
  luaA->execute("Font.unregisterFontData(font)", "unregister");
  EXPECT_EQ(manager->fonts->size(), 1u);
  EXPECT_TRUE(luaB->execute("return Font._.isRegistered(font)", "check").toBool());
  luaB->execute("Font.unregisterFontData(font)", "unregister");
  EXPECT_TRUE(manager->fonts->empty());
  EXPECT_FALSE(luaB->execute("return Font._.isRegistered(font)", "check").toBool());
  manager->terminateLuaInstance(a);
  manager->terminateLuaInstance(b);
}

}  // namespace
}  // namespace test
