/*
 * Runs a Lua program on the stage, with an optional movable console that shows its log.
 * switchToRunMode creates the manager, the program's sprite and the console, and has to come
 * before runLua, which uses them. Log values wait in the manager's logger until the console's
 * frame listener moves them, one per frame, into text fields. luaExit ends a run through
 * clearRunMode, which disposes the manager, takes the views apart in its callback and reports to
 * onReady. The console's listeners hold the view weakly and share one ConsoleState.
 */
#include "app/RunView.h"

#include "app/Brindle.h"
#include "app/Button.h"
#include "app/Env.h"
#include "app/Launch.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Trace.h"
#include "host/InstanceRecord.h"
#include "platform/display/events/Events.h"
#include "platform/display/text/TextField.h"
#include "platform/display/text/TextFormat.h"
#include "platform/display/window/Assets.h"
#include "platform/display/window/Lib.h"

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
                                    .method("drawConsole", &RunView::drawConsole)
                                    .method("scrollConsoleLog", &RunView::scrollConsoleLog)
                                    .build();
  return info;
}

RunView::RunView(FunctionPtr onReady) : messages(Array::make()), onReady(std::move(onReady)) {}

void RunView::switchToRunMode(bool withConsole) {
  console = withConsole;
  // Lets luaExit act again; the flag stays set after a run has ended.
  exiting_ = false;
  auto stage = display::Lib::stage();
  // setUpConsole copies this size into its state, where a resize event is compared with it.
  lastStageWidth_ = stage->stageWidth;
  lastStageHeight_ = stage->stageHeight;
  // The hook may be unset. Servers left from an earlier run are stopped before the new manager is
  // created.
  if (auto stopAll = hlua::LuaManager::releaseSteps().stopAllWebServers) stopAll();
  luaManager = hlua::LuaManager::create();
  luaSprite = std::make_shared<api::LuaStage>();
  stage->addChild(luaSprite);
  stage->color = 0xFFFFFF;
  if (!console) return;
  setUpConsole();
}

namespace {

double mm(double n) {
  return Env::mmToPixels(n);
}

bool inside(double x, double y, double left, double top, double right, double bottom) {
  return x >= left && x <= right && y >= top && y <= bottom;
}

// Keeps an event meant for the console from the listeners that come after the console's, among
// them those the program adds to the stage later.
void stop(const Value& event) {
  if (auto e = event.as<display::Event>()) e->stopImmediatePropagation();
}

}  // namespace

// What the console's listeners share while it exists.
struct RunView::ConsoleState {
  // moveDrag moves the whole console, logDrag scrolls its text.
  bool moveDrag = false;
  bool logDrag = false;
  // The pointer position of the last press or drag step; a drag moves by the difference from it.
  double lastX = 0, lastY = 0;
  // The stage size of the last layout, by which a resize event that changes nothing is recognised.
  int stageWidth = 0, stageHeight = 0;
  Value format;
};

void RunView::setUpConsole() {
  // Weak, because the stage and the sprites keep these listeners and would otherwise keep the view
  // alive with them.
  std::weak_ptr<RunView> weak = std::static_pointer_cast<RunView>(shared_from_this());
  auto stage = display::Lib::stage();
  auto state = std::make_shared<ConsoleState>();
  state->stageWidth = lastStageWidth_;
  state->stageHeight = lastStageHeight_;
  consoleState_ = state;

  consoleSprite = std::make_shared<display::Sprite>();
  // The wheel over the log scrolls it; over the strips it does nothing, and never goes further.
  consoleSprite->addEventListener(
      "mouseWheel", fn([weak](const Value& e) {
        auto self = weak.lock();
        auto event = e.as<display::MouseEvent>();
        // One wheel step moves the text 7 pixels: a delta of 3 scrolls by 21. A positive amount
        // moves the messages down and brings older ones into view.
        if (self && event && self->inLogArea(event->stageX, event->stageY))
          self->scrollConsoleLog(event->delta * 7);
        stop(e);
      }));

  stage->addEventListener("mouseDown", fn([weak, state](const Value& e) {
                            auto self = weak.lock();
                            auto event = e.as<display::MouseEvent>();
                            if (!self || !event || !self->consoleSprite) return;
                            // A press has to hit the console sprite itself; one on another object,
                            // such as a button, does not start moving the console.
                            state->moveDrag = same(event->target, self->consoleSprite);
                            // Inside the log area the same press scrolls the text instead of
                            // moving the console, which leaves the strips above and below as
                            // handles.
                            if (state->moveDrag && self->inLogArea(event->stageX, event->stageY)) {
                              state->moveDrag = false;
                              state->logDrag = true;
                            }
                            if (state->moveDrag || state->logDrag) stop(e);
                            state->lastX = event->stageX;
                            state->lastY = event->stageY;
                          }));
  stage->addEventListener("mouseUp", fn([state](const Value& e) {
                            // A release is held back only when it ends a drag; other releases go
                            // on to the program.
                            if (state->moveDrag) {
                              state->moveDrag = false;
                              stop(e);
                            } else if (state->logDrag) {
                              state->logDrag = false;
                              stop(e);
                            }
                          }));
  stage->addEventListener("mouseMove", fn([weak, state](const Value& e) {
                            auto self = weak.lock();
                            auto event = e.as<display::MouseEvent>();
                            if (!self || !event || !self->consoleSprite) return;
                            const auto& c = *self->consoleSprite;
                            // Moves over the console are hidden from the program even when nothing
                            // is being dragged.
                            if (inside(event->stageX, event->stageY, c.x(), c.y(),
                                       c.x() + self->consoleWidth, c.y() + self->consoleHeight)) {
                              stop(e);
                            }
                            // The button state is tested as well as the flags, so a flag left set
                            // by a release that was not seen here does not drag the console along.
                            if (!event->buttonDown || (!state->moveDrag && !state->logDrag)) return;
                            if (state->moveDrag) {
                              self->consoleSprite->setX(c.x() + event->stageX - state->lastX);
                              self->consoleSprite->setY(c.y() + event->stageY - state->lastY);
                            } else {
                              self->scrollConsoleLog(event->stageY - state->lastY);
                            }
                            // Updated after each step, so the next move adds just the new
                            // distance: from 100 to 104 to 110 the console shifts by 4, then by 6.
                            state->lastX = event->stageX;
                            state->lastY = event->stageY;
                          }));
  stage->addEventListener("mouseFocusChange", fn([weak](const Value& e) {
                            auto self = weak.lock();
                            auto event = e.as<display::FocusEvent>();
                            // Null is let through before the comparisons, so clearing the focus
                            // cannot match a button that is not set.
                            if (!self || !event || event->relatedObject.isNull()) return;
                            if (same(event->relatedObject, self->consoleSprite) ||
                                same(event->relatedObject, self->btnSwitchToEdit) ||
                                same(event->relatedObject, self->btnClearLog)) {
                              stop(e);
                            }
                          }));

  state->format = display::TextFormat::staticClassInfo().construct(
      std::array<Value, 3>{Env::defaultSystemFontName, Env::defaultSystemFontSize, 0x000000});
  consoleSprite->addEventListener("enterFrame", fn([weak, state](const Value&) {
                                    if (auto self = weak.lock()) self->pumpMessage(*state);
                                  }));
  stage->addChild(consoleSprite);
  stage->addEventListener("resize", fn([weak, state](const Value& e) {
                            // A real event lets layoutConsole skip an unchanged size; a call with
                            // null forces the layout.
                            if (auto self = weak.lock()) self->layoutConsole(*state, !e.isNull());
                          }));

  auto stopListener = fn([](const Value& e) { stop(e); });
  auto buttonMove = fn([state](const Value& e) {
    // During a drag the move has to go on to the stage listener, or the drag would stall whenever
    // the pointer crosses a button.
    if (!state->moveDrag && !state->logDrag) stop(e);
  });
  auto makeButton = [&](const char* icon, double x, const FunctionPtr& onClick) {
    auto button = ui::button::Button::create(Value());
    button->setX(x);
    button->setY(mm(1));
    button->set_borderThick(0);
    button->set_width(mm(7));
    button->set_height(mm(7));
    button->set_svg(display::Assets::getText(icon));
    // Stopped at the button, so that a press or a wheel turn on it does not reach the console's
    // own listeners.
    for (const char* type : {"mouseDown", "mouseUp", "mouseWheel"})
      button->addEventListener(type, stopListener);
    button->addEventListener("mouseMove", buttonMove);
    if (onClick) button->addEventListener("click", onClick);
    consoleSprite->addChild(button);
    return button;
  };
  // The exit listener finds itself through this cell to remove itself; the button's listener
  // list is what keeps it.
  auto exitCell = std::make_shared<std::weak_ptr<Function>>();
  // Made without a click listener, because that listener needs a reference to the finished button.
  auto exitButton = makeButton("assets/icons/exit.svg", mm(1), nullptr);
  std::weak_ptr<ui::button::Button> weakExit = exitButton;
  FunctionPtr onExit = fn([weak, weakExit, exitCell](const Value&) {
    // Works once: the listener removes itself, then ends the run.
    auto b = weakExit.lock();
    if (auto self = exitCell->lock(); b && self) b->removeEventListener("click", self);
    if (auto view = weak.lock()) view->luaExit(0, false);
  });
  *exitCell = onExit;
  exitButton->addEventListener("click", onExit);
  btnSwitchToEdit = exitButton;
  auto clearButton =
      makeButton("assets/icons/clear.svg", exitButton->x() + exitButton->get_width() + mm(1),
                 fn([weak](const Value&) {
                   if (auto self = weak.lock()) self->clearLog();
                 }));
  // Dimmed while the log is empty; the first message sets the button to full opacity and clearLog
  // dims it again.
  clearButton->setAlpha(0.5);
  btnClearLog = clearButton;

  consoleLogSprite = std::make_shared<display::Sprite>();
  // Starts below the top strip of 9 mm, which holds the 7 mm buttons with 1 mm above and below.
  consoleLogSprite->setY(mm(9));
  consoleSprite->addChild(consoleLogSprite);
  // The state already holds the current stage size, so passing true here would skip the first
  // layout.
  layoutConsole(*state, false);
}

bool RunView::inLogArea(double x, double y) const {
  if (!consoleSprite) return false;
  double cx = consoleSprite->x(), cy = consoleSprite->y();
  // The area between the strips, 9 mm at the top and 3 mm at the bottom. These figures have to
  // agree with logHeight and drawConsole.
  return inside(x, y, cx, cy + mm(9), cx + consoleWidth, cy + consoleHeight - mm(3));
}

double RunView::logHeight() const {
  return consoleHeight - mm(9) - mm(3);
}

void RunView::layoutConsole(ConsoleState& state, bool fromEvent) {
  auto stage = display::Lib::stage();
  int w = stage->stageWidth, h = stage->stageHeight;
  if (fromEvent && w == state.stageWidth && h == state.stageHeight) return;
  state.stageWidth = w;
  state.stageHeight = h;
  double W = w, H = h;
  // A stage of 1000 by 600 puts the console at x 100 and y 400, 800 wide. A new layout also undoes
  // a move made by dragging.
  consoleSprite->setY(H - H / 3);
  consoleSprite->setX(W / 10);
  consoleWidth = W - W / 5;
  // At least 19 mm high, which leaves 7 mm for the text between the strips on a low stage.
  consoleHeight = std::max(H / 5, mm(9) + mm(3) + mm(7));
  // Clips the messages to the log area. It has to follow the new width and height, since logHeight
  // is worked out from consoleHeight.
  consoleLogSprite->setScrollRect(
      std::make_shared<display::Rectangle>(0, 0, consoleWidth, logHeight()));
  drawConsole();
  // A scroll by 0 gives the shown messages the new width and fills or frees room for the new
  // height.
  scrollConsoleLog(0);
}

void RunView::drawConsole() {
  if (!consoleSprite) return;
  Value g = consoleSprite->graphics();
  auto call = [&](const char* name, std::initializer_list<Value> args) {
    callMember(g, name, std::vector<Value>(args));
  };
  double L = logHeight();
  // Clearing first keeps repeated layouts from piling up drawings.
  call("clear", {});
  // The line is fully transparent while the three areas are filled; the visible frame is drawn
  // last, on top of them.
  call("lineStyle", {0, 0x000000, 0});
  call("beginFill", {0xDEDEDE, 0.8});
  call("drawRect", {0, 0, consoleWidth, mm(9)});
  call("endFill", {});
  call("beginFill", {0xDEDEDE, 0.8});
  call("drawRect", {0, consoleHeight - mm(3), consoleWidth, mm(3)});
  call("endFill", {});
  call("beginFill", {0xFFFFFF, 0.7});
  call("drawRect", {0, mm(9), consoleWidth, L});
  call("endFill", {});
  call("lineStyle", {2, 0x000000});
  call("drawRect", {0, 0, consoleWidth, consoleHeight});
  call("endFill", {});
}

namespace {

double textHeightOf(const Value& field) {
  return getMember(field, "textHeight").toFloat();
}
double yOf(const Value& field) {
  return getMember(field, "y").toFloat();
}
void setY(const Value& field, double y) {
  setMember(field, "y", y);
}
bool onDisplay(const Value& field) {
  return !getMember(field, "parent").isNull();
}

}  // namespace

Value RunView::makeMessageField(const std::string& text, const Value& format) {
  auto field = std::make_shared<display::TextField>();
  Value f(std::static_pointer_cast<Object>(field));
  setMember(f, "autoSize", "left");
  setMember(f, "defaultTextFormat", format);
  setMember(f, "selectable", false);
  setMember(f, "border", false);
  setMember(f, "wordWrap", true);
  setMember(f, "multiline", true);
  setMember(f, "width", consoleWidth);
  // Takes the text out of mouse handling, so that a press on a message is not caught by its field.
  setMember(f, "mouseEnabled", false);
  setMember(f, "height", logHeight());
  setMember(f, "text", text);
  return f;
}

void RunView::pumpMessage(ConsoleState& state) {
  // While the log is being dragged, messages wait in the logger, because adding one would make the
  // view jump to the newest.
  if (state.logDrag || !luaManager) return;
  Value value = luaManager->logger->pop(false);
  // The size is tested after the pop: once the log is over its limit, further messages are taken
  // off the logger and dropped until clearLog resets the size.
  if (value.isNull() || consoleLogSize > consoleLogMaxSize) return;
  std::string s = value.isString() ? value.str() : value.toString();
  if (value.isString()) {
    for (size_t p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p))
      s.replace(p, 2, "\n");
  }
  // The limit counts characters, not bytes, so the cut does not split a multi-byte character.
  if (Env::uLength(s) > 2000) {
    s = Env::uSubstr(s, 0, 2000) + "\n... LOG MESSAGE TO LONG AND TRUNCATED TO 2000 CHARACTERS ...";
  }
  // The full length is added even if the text is cut below. That leaves the size over the limit,
  // which is what makes the next calls drop their messages.
  consoleLogSize += Env::uLength(s);
  if (consoleLogSize > consoleLogMaxSize) {
    // The room that was left before this message. With a limit of 10000, 9900 used and 300 new
    // characters, the size is 10200 and 10000 - 10200 + 300 = 100 characters fit.
    int64_t fits = consoleLogMaxSize - consoleLogSize + Env::uLength(s);
    s = Env::uSubstr(s, 0, fits) + " ..." + "\nMAXIMUM LOG SIZE EXCEEDED. (" +
        std::to_string(consoleLogMaxSize) + " CHARACTERS). CLEAR LOG TO CONTINUE ...";
  }
  Value field = makeMessageField(s, state.format);
  messages->push(field);
  auto logSprite = consoleLogSprite;
  auto asObject = [](const Value& v) { return v.as<display::DisplayObject>(); };
  // The first message sits at the top and needs no layout around it.
  if (messages->size() == 1) {
    setY(field, 0);
    visibleMessaegIndex = 0;
    setMember(btnClearLog, "alpha", 1.0);
    logSprite->addChild(asObject(field));
    return;
  }
  // The view jumps to the newest message.
  logSprite->removeChildren();
  // Stacks the messages upwards from the lower edge with a gap of 2 pixels. In a log 100 high, a
  // newest message 18 high goes to 100 - 18 - 2 = 80, and one of equal height before it to 60.
  double bottom = logHeight();
  for (long i = static_cast<long>(messages->size()) - 1; i >= 0; --i) {
    const Value& m = messages->at(static_cast<size_t>(i));
    setY(m, bottom - textHeightOf(m) - 2);
    // This message lies wholly above the log, so the one after it is the first visible and the
    // older ones stay off the display.
    if (yOf(m) < 0 && yOf(m) + textHeightOf(m) + 2 < 0) {
      visibleMessaegIndex = i + 1;
      return;
    }
    visibleMessaegIndex = i;
    logSprite->addChild(asObject(m));
    bottom = yOf(m);
    if (visibleMessaegIndex == 0 && bottom > 0) {
      // Everything fits: lay the messages out from the top instead.
      double y = 0;
      for (const Value& each : *messages) {
        setY(each, y);
        y += textHeightOf(each) + 2;
      }
      return;
    }
  }
}

void RunView::scrollConsoleLog(double dy) {
  // An index of -1 stands for an empty log, where there is nothing to move.
  if (visibleMessaegIndex < 0 || messages->empty() || !consoleLogSprite) return;
  auto asObject = [](const Value& v) { return v.as<display::DisplayObject>(); };
  double L = logHeight();
  // Stops the oldest message at the top edge: at y -5 a dy of 12 is cut to 5. With dy 0 and y 8 it
  // becomes -8, so a message below the edge is pulled back to 0.
  if (visibleMessaegIndex == 0 && yOf(messages->at(0)) + dy > 0) dy = -yOf(messages->at(0));
  double y = yOf(messages->at(static_cast<size_t>(visibleMessaegIndex))) + dy;
  size_t n = messages->size();
  for (size_t i = static_cast<size_t>(visibleMessaegIndex); i < n; ++i) {
    const Value& m = messages->at(i);
    // Set before the height is read, because a new width wraps the text again and changes its
    // height.
    setMember(m, "width", consoleWidth);
    if (onDisplay(m)) {
      setY(m, y);
      y = yOf(m) + textHeightOf(m) + 2;
      // Here y is already the top of the next message, so the test holds when this one has left
      // the log completely.
      if (yOf(m) < 0 && y < 0) {
        if (i == n - 1) {
          setY(m, -textHeightOf(m) - 2);  // the newest message stays just above the top edge
        } else {
          consoleLogSprite->removeChild(asObject(m));
          // The first visible message moves on to the next one, which this loop handles in its
          // next round.
          visibleMessaegIndex = static_cast<int64_t>(i) + 1;
        }
      } else if (yOf(m) > L) {
        consoleLogSprite->removeChild(asObject(m));
      }
    } else {
      // Messages are placed from top to bottom, so once one that is not shown would start below
      // the log, the walk can end.
      if (y >= L) break;
      setY(m, y);
      y = yOf(m) + textHeightOf(m) + 2;
      consoleLogSprite->addChild(asObject(m));
    }
  }
  // Fill the room above.
  int64_t k = visibleMessaegIndex;
  // Nothing is needed when no older message exists or the first visible one already reaches the
  // top edge.
  if (k < 1 || yOf(messages->at(static_cast<size_t>(k))) <= 0) return;
  // Directly above the first visible message: if that is at 30 and the older one is 18 high, the
  // older one goes to 30 - 18 - 2 = 10.
  y = yOf(messages->at(static_cast<size_t>(k))) -
      textHeightOf(messages->at(static_cast<size_t>(k - 1))) - 2;
  for (int64_t j = k - 1;; --j) {
    const Value& m = messages->at(static_cast<size_t>(j));
    setMember(m, "width", consoleWidth);
    setY(m, y);
    if (!onDisplay(m)) consoleLogSprite->addChild(asObject(m));
    visibleMessaegIndex = j;
    // Ends at the oldest message or at the first one that touches or crosses the top edge.
    if (j - 1 < 0 || yOf(m) <= 0) break;
    y = yOf(m) - textHeightOf(messages->at(static_cast<size_t>(j - 1))) - 2;
  }
  // A scroll longer than the room above the oldest message would leave it below the top edge:
  // it stops at the edge, as a shorter scroll does.
  if (visibleMessaegIndex == 0 && yOf(messages->at(0)) > 0) scrollConsoleLog(0);
}

void RunView::clearLog() {
  while (!messages->empty()) {
    Value m = messages->pop();
    if (auto field = m.as<display::DisplayObject>()) {
      // Messages scrolled out of the log have no parent, so there is nothing to remove them from.
      if (auto p = field->parent()) p->removeChild(field);
    }
    setMember(m, "text", Value());
    if (auto d = m.as<display::EventDispatcher>()) d->removeAllEvents(true, Value());
  }
  // Marks the log as empty for scrollConsoleLog, while the size of 0 lets pumpMessage accept
  // messages again.
  visibleMessaegIndex = -1;
  consoleLogSize = 0;
  if (!btnClearLog.isNull()) setMember(btnClearLog, "alpha", 0.5);
}

FunctionPtr RunView::exitFunction() {
  // The Lua side may hold this function longer than the view lives; it then does nothing.
  std::weak_ptr<RunView> weak = std::static_pointer_cast<RunView>(shared_from_this());
  return fn([weak](int code, bool restart) {
    if (auto self = weak.lock()) self->luaExit(code, restart);
  });
}

namespace {

// The traceback lines of `message` with the main chunk's name replaced by its file's path.
std::string withFileInTraceback(std::string message, const std::string& path) {
  const std::string chunk = "[string \"main\"]";
  // The replacement starts at the traceback header, so the error text before it stays as it was.
  // Without a traceback the message is returned unchanged.
  size_t at = message.find("\nstack traceback:");
  if (at == std::string::npos) return message;
  // The search goes on behind the inserted path; starting inside it would loop for ever if the
  // path itself held the chunk name.
  for (size_t p = message.find(chunk, at); p != std::string::npos; p = message.find(chunk, p + path.size())) {
    message.replace(p, chunk.size(), path);
  }
  return message;
}

}  // namespace

void RunView::runLua(const Value& source) {
  luaManager->currentStage = luaSprite;
  // Stays null without a console, which is also how the end of this method knows that the message
  // has not gone to a console log.
  FunctionPtr log;
  if (console) {
    // The logger is captured by itself, so the log function holds neither the view nor the
    // manager.
    auto logger = luaManager->logger;
    log = makeFunction([logger](Args a) -> Value {
      const Value& v = arg<Value>(a, 0);
      logger->add(v.isNull() ? Value("nil") : Value(v.toString()));
      return {};
    });
  }
  auto instance =
      luaManager->makeLuaInstance(hlua::LuaManager::luaSessions, "main", true, Value(), log);
  if (!instance) return;
  // Whether the main chunk fails: the instance's error handler is watched while it runs.
  using IR = hlua::InstanceRecord;
  // Shared, because the handler below is stored in the instance while this method reads the result
  // after the run.
  auto failure = std::make_shared<Value>();
  FunctionPtr onError = IR::callback(instance, IR::ON_ERROR);
  if (onError && !mainScriptPath.empty()) {
    // The main chunk is named after its instance; in the traceback it is named after its file.
    onError = fn([inner = onError, path = mainScriptPath](const Value& message) {
      (*inner)(Value(withFileInTraceback(message.toString(), path)));
    });
    // onError now names the handler with the file's path, so it is this one that is put back after
    // the main chunk.
    instance->set(IR::ON_ERROR, onError);
  }
  instance->set(IR::ON_ERROR, fn([failure, onError](const Value& message) {
    // Keeps the first error; later ones still reach the handler but do not replace it.
    if (failure->isNull()) *failure = message.toString();
    if (onError) (*onError)(message);
  }));
  luaManager->runLuaInstance(source, instance, exitFunction());
  // The plain handler goes back at once, so errors raised later by listeners or timers are not
  // recorded as a failure of the main chunk.
  instance->set(IR::ON_ERROR, onError);
  // A headless run whose main chunk failed with nothing of it left to run (its listeners went
  // with the error) would idle for ever: it ends with code 1, its message in the trace output.
  // A watched run waits for the project to be mended instead.
  if (failure->isNull() || !Brindle::headless() || Launch::watch) return;
  auto empty = [&](const char* field) {
    // A list that does not exist counts as empty.
    auto list = IR::list(instance, field);
    return !list || list->empty();
  };
  // Listeners, threads or sockets may still carry the program on, so the run is left alone if one
  // of these remains.
  if (!empty(IR::DISPATCHERS) || !empty(IR::THREADS) || !empty(IR::SOCKETS) ||
      hlua::LuaManager::totalThreads > 0)
    return;
  if (log) BRINDLE_TRACE("RunView", failure->toString());  // it went to the console only
  luaExit(1, false);
}

void RunView::luaExit(int code, bool restart) {
  // The first request of a run wins: a "deactivate" listener that asks again is not heard.
  if (!luaSprite || exiting_) return;
  // Set before the event is sent, because a listener may call the exit function again while it is
  // being dispatched. The event goes out before the manager is disposed, so the program can still
  // react to it.
  exiting_ = true;
  luaSprite->dispatchEvent(std::make_shared<display::Event>("deactivate"));
  clearRunMode(code, restart, console);
}

void RunView::clearRunMode(int code, bool restart, bool withConsole) {
  if (!luaSprite) return;
  auto stage = display::Lib::stage();
  // Puts back the stage settings that the program may have changed.
  stage->color = Brindle::BACKGROUND_COLOR;
  stage->setFrameRate(60);
  stage->quality = "best";
  std::weak_ptr<RunView> weak = std::static_pointer_cast<RunView>(shared_from_this());
  // The views are taken apart in the callback of dispose, not right after the call.
  luaManager->dispose(makeFunction([weak, code, restart, withConsole](Args) -> Value {
    auto self = weak.lock();
    if (!self) return {};
    auto stage = display::Lib::stage();
    // Removes the stage listeners of the program and of the console together, so the next run does
    // not start with old ones.
    stage->removeAllEvents(true, Value());
    if (self->consoleSprite) {
      // The buttons are not set when the run had no console.
      for (const Value& button : {self->btnSwitchToEdit, self->btnClearLog}) {
        if (!button.isNull()) callMember(button, "destroy", {});
      }
      self->consoleSprite->removeAllEvents(true, Value());
      stage->removeChild(self->consoleSprite);
      for (const Value& child :
           {self->btnSwitchToEdit, self->btnClearLog, Value(self->consoleLogSprite)}) {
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
    // From here on the fields return to their state before a run; a null luaSprite is also what
    // makes later calls of luaExit and clearRunMode return at once.
    self->visibleMessaegIndex = -1;
    self->consoleLogSprite = nullptr;
    self->luaSprite = nullptr;
    self->consoleSprite = nullptr;
    self->btnSwitchToEdit = Value();
    self->btnClearLog = Value();
    self->consoleLogSize = 0;
    self->consoleState_ = nullptr;
    stage->focus = Value();
    // Comes last, when the fields are already reset, so that the receiver can start the next run
    // from within this call.
    if (self->onReady) (*self->onReady)(code, restart, withConsole);
    return {};
  }));
}

}  // namespace view
