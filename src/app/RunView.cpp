#include "app/RunView.h"

#include "app/Brindle.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/Lib.h"

namespace view {

using namespace brindle;

const ClassInfo& RunView::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<RunView>("view.RunView")
      .constructor<FunctionPtr>()
      .field("luaSprite", &RunView::luaSprite)
      .field("console", &RunView::console)
      .field("consoleSprite", &RunView::consoleSprite)
      .field("btnSwitchToEdit", &RunView::btnSwitchToEdit)
      .field("btnClearLog", &RunView::btnClearLog)
      .field("consoleLogSprite", &RunView::consoleLogSprite)
      .field("consoleLogSize", &RunView::consoleLogSize)
      .field("consoleLogMaxSize", &RunView::consoleLogMaxSize)
      .field("messages", &RunView::messages)
      .field("visibleMessaegIndex", &RunView::visibleMessaegIndex)
      .field("consoleWidth", &RunView::consoleWidth)
      .field("consoleHeight", &RunView::consoleHeight)
      .field("luaManager", &RunView::luaManager)
      .field("onReady", &RunView::onReady)
      .method("switchToRunMode", &RunView::switchToRunMode)
      .method("runLua", &RunView::runLua)
      .method("luaExit", &RunView::luaExit)
      .method("clearRunMode", &RunView::clearRunMode)
      .build();
  return info;
}

RunView::RunView(FunctionPtr onReady) : messages(Array::make()), onReady(std::move(onReady)) {}

void RunView::switchToRunMode(bool withConsole) {
  console = withConsole;
  auto stage = display::Lib::stage();
  lastStageWidth_ = stage->stageWidth;
  lastStageHeight_ = stage->stageHeight;
  if (auto stopAll = hlua::LuaManager::releaseSteps().stopAllWebServers) stopAll();
  luaManager = hlua::LuaManager::create();
  luaSprite = std::make_shared<api::LuaStage>();
  stage->addChild(luaSprite);
  stage->color = 0xFFFFFF;
  if (!console) return;
  throw Error("This build has no console view: run mode starts without it");
}

FunctionPtr RunView::exitFunction() {
  std::weak_ptr<RunView> weak = std::static_pointer_cast<RunView>(shared_from_this());
  return fn([weak](int code, bool restart) {
    if (auto self = weak.lock()) self->luaExit(code, restart);
  });
}

void RunView::runLua(const Value& source) {
  luaManager->currentStage = luaSprite;
  FunctionPtr log;
  if (console) {
    auto logger = luaManager->logger;
    log = makeFunction([logger](Args a) -> Value {
      const Value& v = arg<Value>(a, 0);
      logger->add(v.isNull() ? Value("nil") : Value(v.toString()));
      return {};
    });
  }
  auto instance =
      luaManager->makeLuaInstance(hlua::LuaManager::luaSessions, "main", true, Value(), log);
  luaManager->runLuaInstance(source, instance, exitFunction());
}

void RunView::luaExit(int code, bool restart) {
  if (!luaSprite) return;
  luaSprite->dispatchEvent(std::make_shared<display::Event>("deactivate"));
  clearRunMode(code, restart, console);
}

void RunView::clearRunMode(int code, bool restart, bool withConsole) {
  if (!luaSprite) return;
  auto stage = display::Lib::stage();
  stage->color = Brindle::BACKGROUND_COLOR;
  stage->setFrameRate(60);
  stage->quality = "best";
  std::weak_ptr<RunView> weak = std::static_pointer_cast<RunView>(shared_from_this());
  luaManager->dispose(makeFunction([weak, code, restart, withConsole](Args) -> Value {
    auto self = weak.lock();
    if (!self) return {};
    auto stage = display::Lib::stage();
    stage->removeAllEvents(true, Value());
    if (self->consoleSprite) {
      for (const Value& button : {self->btnSwitchToEdit, self->btnClearLog}) {
        if (!button.isNull()) callMember(button, "destroy", {});
      }
      self->consoleSprite->removeAllEvents(true, Value());
      stage->removeChild(self->consoleSprite);
      for (const Value& child : {self->btnSwitchToEdit, self->btnClearLog, Value(self->consoleLogSprite)}) {
        if (auto c = child.as<display::DisplayObject>()) self->consoleSprite->removeChild(c);
      }
    }
    stage->removeChild(self->luaSprite);
    while (!self->messages->empty()) {
      Value message = self->messages->pop();
      if (auto field = message.as<display::DisplayObject>()) {
        if (auto parent = field->parent()) parent->removeChild(field);
        field->removeAllEvents(true, Value());
      }
      if (message.object()) setMember(message, "text", Value());
    }
    self->visibleMessaegIndex = -1;
    self->consoleLogSprite = nullptr;
    self->luaSprite = nullptr;
    self->consoleSprite = nullptr;
    self->btnSwitchToEdit = Value();
    self->btnClearLog = Value();
    self->consoleLogSize = 0;
    stage->focus = Value();
    if (self->onReady) (*self->onReady)(code, restart, withConsole);
    return {};
  }));
}

}  // namespace view
