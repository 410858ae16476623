#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "app/Brindle.h"
#include "app/Button.h"
#include "app/Env.h"
#include "app/RunView.h"
#include "core/Bytes.h"
#include "core/ClassRegistry.h"
#include "core/LazyRecord.h"
#include "core/MessageQueue.h"
#include "core/Mutex.h"
#include "core/Object.h"
#include "core/Thread.h"
#include "host/DefaultLuaVars.h"
#include "host/ScriptHarness.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/drawing/Graphics.h"
#include "platform/display/events/EventDispatcher.h"
#include "platform/display/media/LoaderInfo.h"
#include "platform/display/media/Stage3D.h"
#include "platform/display/text/TextEnums.h"
#include "platform/display/window/Assets.h"
#include "platform/display/window/Lib.h"
#include "platform/display/window/UtilsEnums.h"
#include "platform/sqlite/Blob.h"
#include "platform/sqlite/Connection.h"
#include "platform/sqlite/Result.h"
#include "platform/svg/SVGData.h"
#include "platform/svg/SVGRenderer.h"
#include "project/ProjectHelper.h"
#include "project/SqliteConnection.h"
#include "util/Template.h"

namespace brindle {
namespace {

// The packages a dotted class name may live in: the system's own dotted names and ours.
// A name without a dot is a plain class name of ours (Env, LuaMedia, SqliteConnection).
constexpr std::string_view kAllowedPrefixes[] = {
    "brindle.", "hlua.", "view.", "ui.button.", "luaLib.", "sqlite3.", "sys.net.", "wtri.",
};

bool allowed(std::string_view name) {
  if (name.find('.') == std::string_view::npos) return true;
  for (std::string_view prefix : kAllowedPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

// Builds every class a script can reach: each table under `Lib`, lazy ones included, is
// filled by iterating it.
void buildEveryClassOfLib() {
  test::ScriptHarness script;
  script.run(R"(
    local seen = {}
    local function walk(t)
      if seen[t] then return end
      seen[t] = true
      for _, v in pairs(t) do
        if type(v) == "table" then walk(v) end
      end
    end
    walk(Lib)
  )");
  EXPECT_EQ(script.lines(), std::vector<std::string>{});
}

// And the classes that scripts meet only as members of other objects or not at all: the
// stage and what hangs from it, the shell, the SVG engine, the threads, the project store and
// the SQLite glue.
void buildTheClassesOutsideLib() {
  for (const ClassInfo* info : {
           &display::Lib::staticClassInfo(), &display::Stage::staticClassInfo(),
           &display::Graphics::staticClassInfo(), &display::Stage3D::staticClassInfo(),
           &display::Context3D::staticClassInfo(), &display::LoaderInfo::staticClassInfo(),
           &display::Listener::staticClassInfo(), &display::GridFitType::staticClassInfo(),
           &display::Assets::staticClassInfo(), &display::Endian::staticClassInfo(),
           &Brindle::staticClassInfo(), &ApplicationMain::staticClassInfo(),
           &view::RunView::staticClassInfo(), &ui::button::Button::staticClassInfo(),
           &Env::staticClassInfo(), &svg::SVGData::staticClassInfo(),
           &svg::SVGRenderer::staticClassInfo(), &svg::SVGShape::staticClassInfo(),
           &Template::staticClassInfo(), &Bytes::staticClassInfo(), &Thread::staticClassInfo(),
           &Mutex::staticClassInfo(), &MessageQueue::staticClassInfo(),
           &LazyRecord::staticClassInfo(), &ProjectHelper::staticClassInfo(),
           &SqliteConnection::staticClassInfo(), &sqlite3::Connection::staticClassInfo(),
           &sqlite3::Result::staticClassInfo(), &sqlite3::Blob::staticClassInfo(),
           &hlua::DefaultLuaVars::staticClassInfo(), &hlua::LuaManager::staticClassInfo(),
           &hlua::LuaLib::staticClassInfo()}) {
    ASSERT_NE(info, nullptr);
  }
}

TEST(ClassNamesTest, EveryClassCarriesOneOfOurNames) {
  buildEveryClassOfLib();
  buildTheClassesOutsideLib();
  std::map<std::string, bool> names;
  for (const ClassInfo* info : ClassRegistry::all()) names[info->name()] = true;
  for (const auto& [name, _] : names) EXPECT_TRUE(allowed(name)) << name;

  // A few by name, one of each package.
  for (const char* name :
       {"brindle.display.Sprite", "brindle.events.Event", "brindle.geom.Point",
        "brindle.text.TextField", "brindle.utils.Timer", "brindle.system.Capabilities",
        "brindle.io.Bytes", "brindle.util.Template", "brindle.svg.SVGShape",
        "brindle.thread.Thread", "hlua.LuaManager", "hlua.LuaLib", "hlua.DefaultLuaVars",
        "view.RunView", "ui.button.Button", "sqlite3.Connection", "Env"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
}

TEST(ClassNamesTest, TheRegistryCheckRefusesAForeignPackage) {
  EXPECT_FALSE(allowed("other.display.Sprite"));
  EXPECT_FALSE(allowed("io.Bytes"));
  EXPECT_FALSE(allowed("sys.threads.Thread"));
  EXPECT_TRUE(allowed("sys.net.WebServer"));
  EXPECT_TRUE(allowed("SqliteResultSet"));
}

}  // namespace
}  // namespace brindle
