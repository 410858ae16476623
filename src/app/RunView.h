#pragma once

#include <memory>

#include "core/Array.h"
#include "core/Function.h"
#include "host/LuaManager.h"
#include "lua_api/LuaStage.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"

namespace view {

using brindle::ArrayPtr;
using brindle::FunctionPtr;
using brindle::Value;

// Owns one run of the project's main script at a time: a fresh instance manager and script
// container per run, the main Lua instance, and the teardown when the script ends the run.
class RunView : public brindle::Object {
  BRINDLE_OBJECT
 public:
  static constexpr int64_t CONSOLE_LOG_MAX_SIZE = 1000000;

  // `onReady(code, restart, console)` is called once a run has ended and its world is gone.
  explicit RunView(FunctionPtr onReady);

  void switchToRunMode(bool console);
  void runLua(const Value& source);
  void luaExit(int code, bool restart);
  void clearRunMode(int code, bool restart, bool console);
  void drawConsole();
  // Moves the log by `dy` pixels (positive: towards older messages) and fills the visible range.
  void scrollConsoleLog(double dy);

  std::shared_ptr<brindle::api::LuaStage> luaSprite;
  bool console = true;
  brindle::display::SpritePtr consoleSprite;
  Value btnSwitchToEdit;
  Value btnClearLog;
  brindle::display::SpritePtr consoleLogSprite;
  int64_t consoleLogSize = 0;
  int64_t consoleLogMaxSize = CONSOLE_LOG_MAX_SIZE;
  ArrayPtr messages;
  int64_t visibleMessaegIndex = -1;
  double consoleWidth = 0;
  double consoleHeight = 0;
  std::shared_ptr<hlua::LuaManager> luaManager;
  FunctionPtr onReady;
  // The main script's project path ("/Main.lua"): its errors' tracebacks name it.
  std::string mainScriptPath;

 private:
  struct ConsoleState;
  // The exit function handed to the main instance: (code, restart).
  FunctionPtr exitFunction();
  void setUpConsole();
  void layoutConsole(ConsoleState& state, bool fromEvent);
  void pumpMessage(ConsoleState& state);
  void clearLog();
  Value makeMessageField(const std::string& text, const Value& format);
  bool inLogArea(double stageX, double stageY) const;
  double logHeight() const;
  std::shared_ptr<ConsoleState> consoleState_;
  int lastStageWidth_ = 0;
  bool exiting_ = false;  // luaExit has begun ending the current run
  int lastStageHeight_ = 0;
};

}  // namespace view
