/*
 * Holds the one stage and drives it frame by frame: window callbacks become injected input, which
 * is hit-tested against the display list and dispatched as events, and what listeners, timers and
 * posted work change is then rendered. Drawing goes through Cairo straight to the window, or
 * through `StageCompositor` when that is active, and is skipped while nothing has changed. The
 * state sits in function-local statics used from the loop's thread; other threads hand work over
 * through the locked queue.
 */
#include "platform/display/window/Lib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/ClassBuilder.h"
#include "core/Trace.h"
#include "platform/display/events/Events.h"
#include "platform/display/events/KeyboardEvent.h"
#include "platform/display/drawing/Renderer.h"
#include "platform/display/ui/Multitouch.h"
#include "platform/display/window/StageCompositor.h"
#include "platform/display/window/Timer.h"
#include "platform/display/window/Window.h"

namespace brindle::display {

namespace {

constexpr const char* kTraceClass = "brindle.Lib";

using Clock = std::chrono::steady_clock;

// `posted` may be touched only under `postMutex`. The plain fields below it have no lock, so they
// belong to the thread that runs the loop.
struct Loop {
  std::atomic<bool> running{false};
  std::atomic<int> exitCode{0};
  std::mutex postMutex;
  std::deque<std::function<void()>> posted;
  // The stage colour of the last frame drawn. `render` and `idle` compare it with the current one,
  // so a new background colour alone causes a frame.
  int64_t drawnColor = -1;
  bool dirty = true;
  // The press that a release completes to a click, the last click (for double clicks) and
  // the object under the pointer.
  Value pressTarget;
  Value lastClickTarget;
  Clock::time_point lastClick{};
  // Weak, so that resting the pointer on an object does not keep it alive. If it is gone by the
  // next mouse event, no out events are sent for it.
  std::weak_ptr<DisplayObject> hover;
  double mouseX = 0, mouseY = 0;
  int64_t framesDrawn = 0;
};

Loop& loop() {
  static Loop l;
  return l;
}

// The object that takes a mouse event at a stage point: the topmost interactive object under
// it whose parents let their children take input. What a non-interactive object (a shape)
// draws counts for its container. Null when only the stage is there.
DisplayObjectPtr hitIn(const DisplayObjectPtr& object, const Matrix& parentToStage, double x, double y) {
  if (!object->visible()) return nullptr;
  // Matrices are combined on the way down, so a stage point can be taken into any object's own
  // coordinates with one inverse.
  Matrix toStage = multiply(object->matrix(), parentToStage);
  if (toStage.a * toStage.d - toStage.b * toStage.c == 0) return nullptr;  // flattened: nothing to hit
  auto scroll = object->scrollRect();
  if (scroll) {
    Matrix inverse = toStage;
    inverse.invert();
    if (!scroll->contains(inverse.mapX(x, y), inverse.mapY(x, y))) return nullptr;
    toStage = multiply(Matrix(1, 0, 0, 1, -scroll->x, -scroll->y), toStage);
  }
  auto interactive = std::dynamic_pointer_cast<InteractiveObject>(object);
  if (auto container = std::dynamic_pointer_cast<DisplayObjectContainer>(object)) {
    const auto& kids = container->children();
    // Later children lie on top, so the walk goes from last to first and the first hit wins.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      DisplayObjectPtr hit = hitIn(*it, toStage, x, y);
      if (!hit) continue;
      // With `mouseChildren` off the container takes its children's hits itself. A click on a
      // label inside such a button is reported on the button, or on nothing here if the button's
      // `mouseEnabled` is off too.
      if (!container->mouseChildren) return container->mouseEnabled ? container : nullptr;
      if (!std::dynamic_pointer_cast<InteractiveObject>(hit)) return container->mouseEnabled ? container : nullptr;
      return hit;
    }
  }
  // The inverse exists because a zero determinant was turned away above.
  Matrix inverse = toStage;
  inverse.invert();
  if (!object->hitTestSelf(inverse.mapX(x, y), inverse.mapY(x, y))) return nullptr;
  if (interactive && !interactive->mouseEnabled) return nullptr;
  // A non-interactive object is returned as it is; the caller decides who takes the event in its
  // place.
  return object;
}

// A non-interactive child directly on the stage does not end the search: the children below it are
// still tried before the stage itself is the answer.
DisplayObjectPtr hitTarget(const StagePtr& stage, double x, double y) {
  const auto& kids = stage->children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    DisplayObjectPtr hit = hitIn(*it, Matrix(), x, y);
    if (hit && std::dynamic_pointer_cast<InteractiveObject>(hit)) return hit;
  }
  return stage;
}

void runPosted() {
  // The queue is swapped out so that the work runs without the lock. Work can therefore call
  // `post` itself without a deadlock, and what it posts waits for the next `runPosted`.
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(loop().postMutex);
    work.swap(loop().posted);
  }
  for (auto& w : work) {
    // Caught per item, so one failing piece of work does not drop those queued behind it.
    try {
      w();
    } catch (const std::exception& e) {
      reportUnhandledError(errorValue(e));
    }
  }
}

// The last frame, the stage's size, kept for the window and for reading pixels back.
cairo_surface_t*& frame() {
  // Handed out by reference, so that `draw` can replace the surface when the stage's size changes.
  static cairo_surface_t* surface = nullptr;
  return surface;
}

// The 2D frame with a transparent background, for composing over the GPU layers.
cairo_surface_t*& overlayFrame() {
  static cairo_surface_t* surface = nullptr;
  return surface;
}

// `listChanged` matters only for the composed path: when false, the 2D overlay of the previous
// frame is used again and just the layers are composed anew.
void draw(const StagePtr& stage, bool listChanged = true) {
  cairo_surface_t*& surface = frame();
  int w = std::max(1, stage->stageWidth), h = std::max(1, stage->stageHeight);
  bool sized = false;
  if (!surface || cairo_image_surface_get_width(surface) != w || cairo_image_surface_get_height(surface) != h) {
    if (surface) cairo_surface_destroy(surface);
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    sized = true;
  }
  if (StageCompositor::active(*stage)) {
    cairo_surface_t*& overlay = overlayFrame();
    if (!overlay || cairo_image_surface_get_width(overlay) != w || cairo_image_surface_get_height(overlay) != h) {
      if (overlay) cairo_surface_destroy(overlay);
      overlay = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      sized = true;
    }
    // A newly made overlay is blank, so a change of size forces a redraw even when the display
    // list is the same.
    bool redraw = listChanged || sized;
    if (redraw) {
      cairo_t* cr = cairo_create(overlay);
      Renderer::renderStage(*stage, cr, false);
      cairo_destroy(cr);
    }
    StageCompositor::compose(*stage, overlay, redraw);
    if (!Window::usesGL()) {
      // No OpenGL on the window: the composition reaches it through its software framebuffer.
      StageCompositor::readBack(surface);
      Window::present(cairo_image_surface_get_data(surface), w, h, cairo_image_surface_get_stride(surface));
    }
  } else {
    cairo_t* cr = cairo_create(surface);
    Renderer::renderStage(*stage, cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the surface's pixels are read directly, as `present` is given
    // them here.
    cairo_surface_flush(surface);
    Window::present(cairo_image_surface_get_data(surface), w, h, cairo_image_surface_get_stride(surface));
  }
  Loop& l = loop();
  // Recorded here rather than in `render`, so that a frame drawn through `renderNow` counts as
  // well.
  l.drawnColor = stage->color;
  l.dirty = false;
  ++l.framesDrawn;
}

void render(const StagePtr& stage) {
  Loop& l = loop();
  Window::setTitle(stage->title);
  bool changed = takeInvalidation();
  bool layers = StageCompositor::layersChanged(*stage);
  // Nothing changed: nothing is redrawn.
  if (!changed && !l.dirty && l.drawnColor == stage->color && !layers) return;
  // A new stage colour or layer frame gets here with both flags false. The overlay has a
  // transparent background and the compositor fills in the colour, so the 2D content need not be
  // drawn again.
  draw(stage, changed || l.dirty);
}

}  // namespace

// The stage starts at 800 by 600, so `stage` and `current` can be used before `create` opens a
// window and sets the real size.
struct Lib::Root {
  StagePtr stage;
  SpritePtr current;
  Root() : stage(std::make_shared<Stage>(800, 600)), current(std::make_shared<Sprite>()) {
    stage->stage_ = stage;  // a stage is on itself
    current->name = "root1";
    stage->addChild(current);
  }
};

FunctionPtr Lib::onCloseRequest;
RecordPtr Lib::packageInfo = Record::make();
Lib::Modifiers Lib::modifiers;
// Negative means that no orientation was fixed, and `getOrientation` then returns null.
int Lib::orientation_ = -1;
int64_t Lib::framesPresented_ = 0;

int64_t Lib::framesDrawn() { return loop().framesDrawn; }

const ClassInfo& Lib::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Lib>("brindle.Lib")
      .staticProperty("current", [] { return Lib::current(); })
      .staticMethod("exit", [](int code) { Lib::exit(code); })
      .staticMethod("getOrientation", [] { return Lib::getOrientation(); })
      .staticProperty("packageInfo", [] { return Lib::packageInfo; })
      .staticProperty("framesDrawn", [] { return Lib::framesDrawn(); })
      .build();
  return info;
}

Lib::Root& Lib::root() {
  static Root r;
  return r;
}

SpritePtr Lib::current() { return root().current; }
StagePtr Lib::stage() { return root().stage; }

void Lib::create(const FunctionPtr& onLoaded, int width, int height, double frameRate,
                 int64_t background, int flags, const Value& title, const Value& /*icon*/) {
  StagePtr s = stage();
  s->color = background;
  s->setFrameRate(frameRate);
  s->title = title.isNull() ? std::string() : title.toString();
  // Only the `RESIZABLE` bit is looked at: flags of 6 include 4 and give a resizable window, flags
  // of 3 do not.
  Window::open(width, height, s->title, (flags & RESIZABLE) != 0);
  s->resize(width, height);
  // Called last, so that the callback finds the window open and the stage at its requested size.
  if (onLoaded) onLoaded->call({});
}

void Lib::post(std::function<void()> work) {
  {
    std::lock_guard lock(loop().postMutex);
    loop().posted.push_back(std::move(work));
  }
  // Gets the loop out of a sleep in `Window::pump`, which could otherwise last up to a second. The
  // lock is released first.
  Window::wake();
}

void Lib::exit(int code) {
  // The code is stored before `running` is cleared, so a loop that sees the stop also sees its
  // code. The frame in progress still runs to its end.
  loop().exitCode = code;
  loop().running = false;
}

PointPtr Lib::mousePosition() { return std::make_shared<Point>(loop().mouseX, loop().mouseY); }

uint32_t Lib::pixel(int x, int y) {
  cairo_surface_t* surface = frame();
  // On an OpenGL window the composed frame stays on the GPU until a pixel is asked for. Before the
  // first draw `surface` is null, which `readBack` accepts and the test below answers with 0.
  if (StageCompositor::frameStale()) StageCompositor::readBack(surface);
  if (!surface || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface))
    return 0;
  const unsigned char* row = cairo_image_surface_get_data(surface) +
                             static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
  // The top byte of an RGB24 pixel is unused and is masked off: 0xFF336699 gives 0x336699.
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

void Lib::renderNow() { draw(stage()); }

DisplayObjectPtr Lib::objectUnder(double stageX, double stageY) { return hitTarget(stage(), stageX, stageY); }

Value Lib::getOrientation() { return orientation_ < 0 ? Value() : Value(orientation_); }

// Window input goes to the stage as framework events.
static const Window::Input& windowInput() {
  // The handlers are matched to the members of `Window::Input` by position, so their order must
  // follow its declaration.
  static const Window::Input input{
      [] {
        // A handler replaces the default entirely: to quit, it has to call `exit` itself.
        if (Lib::onCloseRequest) {
          Lib::onCloseRequest->call({});
        } else {
          Lib::exit(0);
        }
      },
      [](int w, int h) {
        loop().dirty = true;
        Lib::stage()->resize(w, h);
      },
      [](const char* type, double x, double y, bool down, int delta) {
        Lib::injectMouse(type, x, y, down, delta);
      },
      [] { Lib::stage()->dispatchEvent(std::make_shared<Event>("deactivate")); },
      [](const char* type, int keyCode, int charCode) { Lib::injectKey(type, keyCode, charCode); },
      [](const std::string& text) { Lib::injectText(text); },
      [](bool ctrl, bool alt, bool shift) { Lib::modifiers = Lib::Modifiers{ctrl, alt, shift}; },
      [](const char* phase, int64_t id, double x, double y, double pressure) {
        Multitouch::touch(phase, id, x, y, pressure);
      },
  };
  return input;
}

namespace {

// Nothing to do until input, posted work or a timer comes: no frame would change anything.
bool idle() {
  Loop& l = loop();
  // Invalidation is only looked at here and left for `render` to take. Timers are not considered,
  // since `run` limits its sleep by the next one due.
  if (l.dirty || isInvalidated() || l.drawnColor != Lib::stage()->color) return false;
  if (StageCompositor::layersChanged(*Lib::stage())) return false;
  if (EventDispatcher::hasBroadcastListeners("enterFrame")) return false;
  std::lock_guard lock(l.postMutex);
  return l.posted.empty();
}

}  // namespace

void Lib::step() {
  // Input comes first so that "enterFrame" listeners see its effects, and rendering last so that
  // changes made by listeners, timers and posted work show in the same frame.
  Window::pump(0, windowInput());
  EventDispatcher::broadcast("enterFrame");
  Timer::advanceAll(Clock::now());
  runPosted();
  render(stage());
  ++framesPresented_;
}

int Lib::run() {
  Loop& l = loop();
  l.running = true;
  auto next = Clock::now();
  while (l.running) {
    step();
    if (!l.running) break;
    double rate = std::clamp(stage()->frameRate, Stage::MIN_FRAME_RATE, Stage::MAX_FRAME_RATE);
    // `clamp` lets a NaN through, and the negated comparison catches it.
    if (!(rate > 0)) rate = 60;
    // The due time advances from the previous one, not from now, so the frame's own work is part
    // of the interval: at 50 frames a second, a step of 5 ms leaves about 15 ms to wait.
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    auto now = Clock::now();
    if (next < now) next = now;  // late: start the next frame at once, without catching up
    // With nothing to animate the loop sleeps until input, posted work or the next timer.
    if (idle()) {
      // The due time is asked now: listeners and posted work of the frame just run may have
      // started timers.
      auto wakeAt = std::min(Timer::nextDue(), Clock::now() + std::chrono::seconds(1));
      // Rounded down, so less than a millisecond left means no sleep at all.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
      if (ms > 0) Window::pump(static_cast<int>(ms), windowInput());
      // Restarting the schedule here keeps the time slept from counting as lateness, and the next
      // frame runs at once.
      next = Clock::now();
      continue;
    }
    // Idle until the next frame, handling input as it comes: no CPU is spent between frames.
    while (l.running) {
      // The pump may return early for input or a post, so the time left is worked out again each
      // round.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
      if (left <= 0) break;
      Window::pump(static_cast<int>(left), windowInput());
      // Work that other threads post (a download's answer, a loader's events) runs when it
      // comes, between frames, rather than waiting for the next frame.
      runPosted();
    }
  }
  return l.exitCode;
}

namespace {

// `object` and its ancestors: each a member of the set is asked once, so finding where two
// deep chains meet costs their length, not its square.
std::unordered_set<const DisplayObject*> chainOf(const DisplayObjectPtr& object) {
  std::unordered_set<const DisplayObject*> chain;
  for (auto p = object; p; p = p->parent()) chain.insert(p.get());
  return chain;
}

Value asValue(const DisplayObjectPtr& d) { return d ? Value(std::static_pointer_cast<Object>(d)) : Value(); }

}  // namespace

void Lib::setFocus(const DisplayObjectPtr& object) {
  StagePtr s = stage();
  auto old = s->focus.as<DisplayObject>();
  if (old == object) return;
  // "focusOut" goes out while the stage still names the old holder, "focusIn" once it names the
  // new one. Each carries the other object as the related one.
  if (old) old->dispatchEvent(std::make_shared<FocusEvent>("focusOut", true, false, asValue(object)));
  s->focus = asValue(object);
  if (object) object->dispatchEvent(std::make_shared<FocusEvent>("focusIn", true, false, asValue(old)));
}

void Lib::injectKey(const std::string& type, int keyCode, int charCode) {
  StagePtr s = stage();
  DisplayObjectPtr focused = s->focus.as<DisplayObject>();
  DisplayObjectPtr target = focused ? focused : DisplayObjectPtr(s);
  auto event = std::make_shared<KeyboardEvent>(type, true, false, charCode, keyCode, 0, modifiers.ctrl,
                                               modifiers.alt, modifiers.shift, modifiers.ctrl, false);
  target->dispatchEvent(event);
  // Built-in key handling, such as editing in a field, follows the listeners, so that one of them
  // can prevent it. It goes to the object focused before the dispatch, even if a listener has
  // moved the focus.
  if (type != "keyDown" || event->isDefaultPrevented()) return;
  if (auto interactive = std::dynamic_pointer_cast<InteractiveObject>(focused)) {
    interactive->keyInput(keyCode, modifiers.shift, modifiers.ctrl);
  }
}

void Lib::injectText(const std::string& text) {
  auto focused = stage()->focus.as<InteractiveObject>();
  if (focused) focused->textInput(text);
}

void Lib::injectMouse(const std::string& type, double stageX, double stageY, bool buttonDown,
                      int delta) {
  StagePtr s = stage();
  Loop& l = loop();
  // Stored before anything is dispatched, so a listener that asks `mousePosition` gets the
  // position of this event.
  l.mouseX = stageX;
  l.mouseY = stageY;
  // The target is found once. If a listener then moves or removes objects, the remaining events of
  // this call still go to it.
  DisplayObjectPtr target = hitTarget(s, stageX, stageY);
  auto make = [&](const std::string& t, const DisplayObjectPtr& at, const Value& related) {
    PointPtr local = at->globalToLocal(std::make_shared<Point>(stageX, stageY));
    // The roll events are sent to each object entered or left one by one, so bubbling would
    // deliver them to parents twice or by mistake.
    bool bubbles = t != "rollOver" && t != "rollOut";
    auto e = std::make_shared<MouseEvent>(t, bubbles, false, local->x, local->y, related,
                                          modifiers.ctrl, modifiers.alt, modifiers.shift,
                                          buttonDown, delta);
    e->stageX = stageX;
    e->stageY = stageY;
    return e;
  };

  // Over, out and the roll events follow the object under the pointer.
  DisplayObjectPtr hover = l.hover.lock();
  // Moving from A to B inside the same box sends "mouseOut" and "rollOut" to A, then "mouseOver"
  // and "rollOver" to B. The box is in both chains and gets no roll event.
  if (hover != target) {
    auto targetChain = chainOf(target);
    if (hover) {
      hover->dispatchEvent(make("mouseOut", hover, asValue(target)));
      for (auto p = hover; p && !targetChain.contains(p.get()); p = p->parent()) {
        p->dispatchEvent(make("rollOut", p, asValue(target)));
      }
    }
    auto hoverChain = chainOf(hover);
    std::vector<DisplayObjectPtr> entered;
    for (auto p = target; p && !hoverChain.contains(p.get()); p = p->parent()) entered.push_back(p);
    target->dispatchEvent(make("mouseOver", target, asValue(hover)));
    // `entered` was gathered from the inside out, so the reverse walk tells the outermost object
    // first.
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
      (*it)->dispatchEvent(make("rollOver", *it, asValue(hover)));
    }
    l.hover = target;
  }
  if (type == "mouseDown") {
    // The focus follows a press, unless the object that holds it refuses the change.
    auto focusChange = std::make_shared<FocusEvent>("mouseFocusChange", true, true, asValue(target == s ? nullptr : target));
    DisplayObjectPtr focused = s->focus.as<DisplayObject>();
    (focused ? focused : DisplayObjectPtr(s))->dispatchEvent(focusChange);
    if (!focusChange->isDefaultPrevented()) {
      // A press on the bare stage clears the focus.
      setFocus(target == s || !std::dynamic_pointer_cast<InteractiveObject>(target) ? nullptr : target);
    }
  }
  target->dispatchEvent(make(type, target, Value()));
  Value targetValue = asValue(target);
  if (type == "mouseDown") {
    l.pressTarget = targetValue;
  } else if (type == "mouseUp") {
    // A press on one object released over another makes no click.
    bool click = same(l.pressTarget, targetValue);
    l.pressTarget = Value();
    if (click) {
      auto now = Clock::now();
      // The time is measured from release to release. With clicks at 0, 300 and 600 ms the second
      // counts as 2; if it also sent "doubleClick", the target is forgotten and the third counts
      // as 1, otherwise the third counts as 2 again.
      bool twice = same(l.lastClickTarget, targetValue) && now - l.lastClick < std::chrono::milliseconds(500);
      auto clickEvent = make("click", target, Value());
      clickEvent->clickCount = twice ? 2 : 1;
      target->dispatchEvent(clickEvent);
      auto interactive = std::dynamic_pointer_cast<InteractiveObject>(target);
      if (twice && interactive && interactive->doubleClickEnabled) {
        target->dispatchEvent(make("doubleClick", target, Value()));
        l.lastClickTarget = Value();
      } else {
        l.lastClickTarget = targetValue;
        l.lastClick = now;
      }
    }
  }
}

}  // namespace brindle::display
