#include <cstdio>

#include "app/Env.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/Function.h"
#include "core/Trace.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"
#include "lua_api/LuaProject.h"

// Runs the shipped project's main script in one Lua instance, its log on standard output.
// The window, the configuration and the run view take over this entry in the boot code.
int main() {
  using namespace brindle;
  try {
    Env::setup();
    hlua::LuaLib::primitives();  // a missing engine module or primitive fails here, at start
    auto manager = hlua::LuaManager::create();
    auto log = makeFunction([](Args a) -> Value {
      writeStdoutLine(arg<std::string>(a, 0));
      return {};
    });
    auto instance = manager->makeLuaInstance(hlua::LuaManager::luaSessions, "main", true, Value(), log);
    Value source = api::LuaProject::getResource("assets/project/Main.lua", true);
    if (source.isNull()) BRINDLE_TRACE("ApplicationMain", "Main script not found: assets/project/Main.lua");
    manager->runLuaInstance(source, instance, nullptr);
    manager->terminateLuaInstance(instance);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
