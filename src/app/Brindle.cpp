#include "app/Brindle.h"

#include "app/Env.h"
#include "app/Launch.h"
#include "app/ProjectWatcher.h"
#include "app/SignalStop.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Trace.h"
#include "host/DefaultLuaVars.h"
#include "lua_api/LibModules.h"
#include "lua_api/LuaProject.h"
#include "platform/display/media/Stage3D.h"
#include "platform/display/window/Assets.h"
#include "platform/display/window/Lib.h"
#include "platform/display/window/Timer.h"
#include "platform/display/window/Window.h"

using namespace brindle;

namespace {

constexpr int SOURCE_ALPHA = 0x302;
constexpr int ONE_MINUS_SOURCE_ALPHA = 0x303;

}  // namespace

const ClassInfo& Brindle::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Brindle>("Brindle")
      .base<display::Sprite>()
      .constructor([](Args) -> ObjectPtr {
        auto b = std::make_shared<Brindle>();
        return b;
      })
      .method("addedToStage", &Brindle::addedToStage)
      .method("templateMode", &Brindle::templateMode)
      .staticProperty("VERSION", [] { return std::string(Brindle::VERSION); })
      .staticProperty("BACKGROUND_COLOR", [] { return Brindle::BACKGROUND_COLOR; })
      .staticMethod("main", [] { return Brindle::main(); })
      .staticMethod("create", [] { return Brindle::create(); })
      .build();
  return info;
}

Brindle::Brindle() = default;

void Brindle::listen() {
  std::weak_ptr<Brindle> weak = std::static_pointer_cast<Brindle>(shared_from_this());
  addEventListener("addedToStage", fn([weak](const Value& event) {
    if (auto self = weak.lock()) self->addedToStage(event);
  }));
}

std::shared_ptr<Brindle> Brindle::main() { return create(); }

std::shared_ptr<Brindle> Brindle::create() {
  auto brindle = std::make_shared<Brindle>();
  brindle->listen();
  display::Lib::current()->addChild(brindle);
  return brindle;
}

void Brindle::addedToStage(const Value&) {
  auto stage = display::Lib::stage();
  if (auto slot = stage->stage3Ds->at(0).as<display::Stage3D>()) {
    // Each time the GPU context is made again, it gets the alpha blending back.
    slot->addEventListener("context3DCreate", fn([](const Value&) {
      auto s = display::Lib::stage();
      auto first = s->stage3Ds->empty() ? nullptr : s->stage3Ds->at(0).as<display::Stage3D>();
      if (first && first->context3D) first->context3D->setBlendFactors(SOURCE_ALPHA, ONE_MINUS_SOURCE_ALPHA);
    }));
  }
  templateMode();
}

bool Brindle::headless() { return display::Window::isOpen() && display::Window::isHeadless(); }

void Brindle::startFailed(const std::string& message) {
  BRINDLE_TRACE("Brindle", message);
  // Without a display nobody could see the run or end it: the process ends. A window stays up,
  // and so does a watched run, which starts again when the project is mended.
  // (From the first frame: the start runs before the frame loop does.)
  if (headless() && !Launch::watch) display::Lib::post([] { display::Lib::exit(1); });
}

void Brindle::templateMode() {
  auto stage = display::Lib::stage();
  stage->align = "TL";
  stage->scaleMode = "noScale";

  // The ready callback holds the run view weakly (the view holds the callback). A restart asked
  // for by a script runs the text read at start again, whatever the file holds by then; a
  // restart for a changed project (--watch) reads the project again and starts at once.
  std::weak_ptr<Brindle> weakSelf = std::static_pointer_cast<Brindle>(shared_from_this());
  auto onReady = fn([weakSelf](int code, bool restart, bool console) {
    auto self = weakSelf.lock();
    auto runView = self ? self->runView_ : nullptr;
    if (self && runView && self->reloadPending_) {
      self->reloadPending_ = false;
      self->startRun();
      return;
    }
    if (!restart || !runView) {
      display::Lib::exit(code);
      return;
    }
    runView->switchToRunMode(console);
    auto timer = std::make_shared<display::Timer>(100, 1);
    std::weak_ptr<view::RunView> weakView = runView;
    Value source = self->source_;
    timer->addEventListener("timer", fn([weakView, source](const Value&) {
      if (auto v = weakView.lock()) v->runLua(source);
    }));
    timer->start();
  });
  runView_ = std::make_shared<view::RunView>(onReady);
  std::weak_ptr<view::RunView> weakView = runView_;
  // Closing the window ends the run as the exit button does.
  display::Lib::onCloseRequest = fn([weakView] {
    auto v = weakView.lock();
    if (v && v->luaSprite) {
      v->luaExit(0, false);
    } else {
      display::Lib::exit(0);
    }
  });
  startRun();
}

void Brindle::startRun() {
  std::string mainPath;
  std::string title;
  bool console = Launch::console;
  try {
    StartConfig config = Launch::startConfig();
    title = config.title.value_or("");
    // console="true" starts the first run with the console; without it the first run has none.
    console = console || config.console;
    mainPath = "assets/project" + hlua::DefaultLuaVars::normalizePath(
                                      config.startPath ? Value(*config.startPath) : Value());
  } catch (const std::exception& e) {
    startFailed(errorValue(e).toString());
    return;
  }
  source_ = api::LuaProject::getResource(mainPath, true);
  display::Lib::stage()->title = title;
  if (source_.isNull()) {
    startFailed("Main script not found: " + mainPath);
    if (headless()) return;
  }
  runView_->mainScriptPath = mainPath.substr(std::string("assets/project").size());
  runView_->switchToRunMode(console);
  runView_->runLua(source_);
}

void Brindle::watchProject() {
  std::weak_ptr<Brindle> weak = std::static_pointer_cast<Brindle>(shared_from_this());
  try {
    watcher_ = std::make_shared<ProjectWatcher>(Launch::watchedPath(), [weak] {
      display::Lib::post([weak] {
        if (auto self = weak.lock()) self->projectChanged();
      });
    });
  } catch (const std::exception& e) {
    BRINDLE_TRACE("Brindle", errorValue(e).toString());
  }
}

void Brindle::projectChanged() {
  if (Launch::kind() == Launch::Kind::Archive) {
    try {
      Launch::reopen();
    } catch (const std::exception& e) {
      // An archive caught half-written: the run goes on, and the next change tries again.
      BRINDLE_TRACE("Brindle", errorValue(e).toString());
      return;
    }
  }
  BRINDLE_TRACE("Brindle", "Project changed: restarting");
  if (runView_ && runView_->luaSprite) {
    reloadPending_ = true;
    runView_->luaExit(0, true);
  } else if (runView_ && !reloadPending_) {
    startRun();
  }
}

const ClassInfo& ApplicationMain::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ApplicationMain>("ApplicationMain")
      .staticMethod("main", [] { return ApplicationMain::main(); })
      .build();
  return info;
}

int ApplicationMain::main() {
  Env::setup();
  api::LibModules::install();
  display::Lib::packageInfo = Record::make({
      {"company", "Brindle"},
      {"file", "brindle"},
      {"packageName", "org.brindle.runtime"},
      {"version", "1.0.0"},
  });
  display::Lib::setFixedOrientation(9);
  auto onLoaded = fn([] {
    auto stage = display::Lib::stage();
    stage->align = "TL";
    stage->scaleMode = "noScale";
    display::Lib::current()->loaderInfo = Record::make({{"url", Value()}});
    SignalStop::install();  // after the window system's handlers, before the first script
    auto brindle = Brindle::main();
    if (Launch::watch) brindle->watchProject();
  });
  display::Lib::create(onLoaded, 800, 600, 60.0, 0xFFFFFF, WINDOW_FLAGS, "Custom Title", Value());
  return display::Lib::run();
}
