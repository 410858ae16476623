/*
 * Turns raw touches into TouchEvents on display objects while the input mode is "touchPoint", and
 * answers scripts' questions about touch hardware. One shared record holds the mode, the touches
 * in progress and the highest number seen at once. A touch must enter with "begin", which stores
 * it by id; "move" and "end" compare the object now under the finger with the stored one to work
 * out crossings and taps. Leaving the mode or calling `reset` drops the stored touches, so their
 * later phases are ignored.
 */
#include "platform/display/ui/Multitouch.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/events/TouchEvent.h"
#include "platform/display/ui/MultitouchInputMode.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

namespace {

// Weak pointers keep a resting finger from holding an object alive. `mostAtOnce` only grows, and
// survives `reset`.
struct Touches {
  std::string mode = MultitouchInputMode::GESTURE;
  struct Point {
    std::weak_ptr<DisplayObject> began, over;
    bool primary = false;
  };
  std::map<int64_t, Point> active;
  int mostAtOnce = 0;
};

Touches& touches() {
  static Touches t;
  return t;
}

}  // namespace

bool Multitouch::mapTouchToMouse = true;

const ClassInfo& Multitouch::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Multitouch>("brindle.ui.Multitouch")
      .staticProperty("inputMode", [] { return Multitouch::inputMode(); },
                      [](const Value& v) { Multitouch::setInputMode(v.toString()); })
      .staticProperty("supportsTouchEvents", [] { return Multitouch::supportsTouchEvents(); })
      .staticProperty("supportsGestureEvents", [] { return Multitouch::supportsGestureEvents(); })
      .staticProperty("supportedGestures", [] { return Value(); })
      .staticProperty("maxTouchPoints", [] { return Multitouch::maxTouchPoints(); })
      .staticField("mapTouchToMouse", &Multitouch::mapTouchToMouse)
      .build();
  return info;
}

std::string Multitouch::inputMode() { return touches().mode; }

// An unknown mode throws before anything changes. Leaving "touchPoint" forgets the touches in
// progress, so a finger still down cannot resume midway when the mode returns.
void Multitouch::setInputMode(const std::string& mode) {
  if (mode != MultitouchInputMode::GESTURE && mode != MultitouchInputMode::NONE &&
      mode != MultitouchInputMode::TOUCH_POINT) {
    throw Error("Invalid input mode \"" + mode + "\" (use \"gesture\", \"none\" or \"touchPoint\")");
  }
  touches().mode = mode;
  if (mode != MultitouchInputMode::TOUCH_POINT) touches().active.clear();
}

bool Multitouch::supportsTouchEvents() {
  return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetNumTouchDevices() > 0;
}

// SDL counts only the fingers down at the moment, so a running maximum is kept: after three
// fingers have touched and lifted, the answer stays 3. An attached device that has seen no touch
// yet gives 1.
int Multitouch::maxTouchPoints() {
  if (!supportsTouchEvents()) return 0;
  int fingers = 0;
  for (int i = 0; i < SDL_GetNumTouchDevices(); ++i) {
    fingers = std::max(fingers, SDL_GetNumTouchFingers(SDL_GetTouchDevice(i)));
  }
  touches().mostAtOnce = std::max(touches().mostAtOnce, fingers);
  return std::max(1, touches().mostAtOnce);
}

void Multitouch::reset() { touches().active.clear(); }

void Multitouch::touch(const std::string& phase, int64_t id, double stageX, double stageY,
                       double pressure) {
  Touches& t = touches();
  if (t.mode != MultitouchInputMode::TOUCH_POINT) return;
  if (phase != "begin" && !t.active.count(id)) return;  // a touch that began before the mode
  DisplayObjectPtr target = Lib::objectUnder(stageX, stageY);
  if (!target) return;
  if (phase == "begin") {
    Touches::Point p;
    // Read before the insertion below, so a touch is primary only when no other is stored as it
    // starts.
    p.primary = t.active.empty();
    p.began = p.over = target;
    t.active[id] = p;
    t.mostAtOnce = std::max(t.mostAtOnce, static_cast<int>(t.active.size()));
  }
  Touches::Point& point = t.active[id];
  bool primary = point.primary;
  auto send = [&](const std::string& type, const DisplayObjectPtr& at, const Value& related) {
    PointPtr local = at->globalToLocal(std::make_shared<Point>(stageX, stageY));
    auto e = std::make_shared<TouchEvent>(type, true, false, static_cast<int>(id), primary, local->x,
                                          local->y, 0, 0, pressure, related, Lib::modifiers.ctrl,
                                          Lib::modifiers.alt, Lib::modifiers.shift);
    e->stageX = stageX;
    e->stageY = stageY;
    at->dispatchEvent(e);
  };
  auto asValue = [](const DisplayObjectPtr& d) { return d ? Value(std::static_pointer_cast<Object>(d)) : Value(); };
  if (phase == "begin") {
    send(TouchEvent::TOUCH_BEGIN, target, Value());
    return;
  }
  // Crossing from A to B sends "touchOut" to A with B as the related object, then "touchOver" to B
  // with A. If A no longer exists, only B hears of it, with a null related object.
  auto over = point.over.lock();
  if (over != target) {
    if (over) send(TouchEvent::TOUCH_OUT, over, asValue(target));
    send(TouchEvent::TOUCH_OVER, target, asValue(over));
    point.over = target;
  }
  if (phase == "move") {
    send(TouchEvent::TOUCH_MOVE, target, Value());
    return;
  }
  // Read before the erase, which destroys the entry `point` refers to; `primary` was copied
  // earlier for the same reason.
  auto began = point.began.lock();
  t.active.erase(id);
  send(TouchEvent::TOUCH_END, target, Value());
  if (began == target) send(TouchEvent::TOUCH_TAP, target, Value());
}

}  // namespace brindle::display
