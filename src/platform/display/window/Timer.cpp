#include "platform/display/window/Timer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ClassBuilder.h"
#include "platform/display/events/Events.h"

namespace brindle::display {

namespace {

// The running timers, kept alive while they run. Only the main thread starts, stops and
// advances timers.
std::vector<std::shared_ptr<Timer>>& runningTimers() {
  static std::vector<std::shared_ptr<Timer>> list;
  return list;
}

void checkDelay(double delay) {
  if (!std::isfinite(delay) || delay < 0) {
    throw Error("The delay specified is negative or not a finite number");
  }
}

Timer::Clock::duration millis(double ms) {
  return std::chrono::duration_cast<Timer::Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace

const ClassInfo& Timer::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Timer>("brindle.utils.Timer")
      .base<EventDispatcher>()
      .constructor<double, int>()
      .property("delay", &Timer::delay, &Timer::setDelay)
      .field("repeatCount", &Timer::repeatCount)
      .property("currentCount", [](Timer& t) { return t.currentCount; })
      .property("running", &Timer::running)
      .field("__onTimerStart", &Timer::__onTimerStart)
      .field("__onTimerStop", &Timer::__onTimerStop)
      .method("start", &Timer::start)
      .method("stop", &Timer::stop)
      .method("reset", &Timer::reset)
      .build();
  return info;
}

Timer::Timer(double delay, int repeatCount) : repeatCount(repeatCount), delay_(delay) {
  checkDelay(delay);
}

Timer::~Timer() = default;

void Timer::setDelay(double delay) {
  checkDelay(delay);
  delay_ = delay;
  if (running_) due_ = Clock::now() + millis(delay_);
}

void Timer::callHook(const FunctionPtr& hook) {
  if (!hook) return;
  Value self(std::static_pointer_cast<Object>(shared_from_this()));
  hook->call(std::span<const Value>(&self, 1));
}

void Timer::start() {
  if (running_) return;
  running_ = true;
  due_ = Clock::now() + millis(delay_);
  runningTimers().push_back(std::static_pointer_cast<Timer>(shared_from_this()));
  callHook(__onTimerStart);
}

void Timer::stop() {
  if (!running_) return;
  running_ = false;
  auto keep = shared_from_this();
  std::erase_if(runningTimers(), [this](const std::shared_ptr<Timer>& t) { return t.get() == this; });
  callHook(__onTimerStop);
}

void Timer::reset() {
  stop();
  currentCount = 0;
}

void Timer::advance(Clock::time_point now) {
  auto keep = shared_from_this();  // a listener may drop the last reference
  while (running_ && now >= due_) {
    ++currentCount;
    due_ += millis(std::max(delay_, 1.0));
    if (due_ < now) due_ = now;  // a late frame fires once, not in a burst
    dispatchEvent(std::make_shared<TimerEvent>("timer"));
    if (running_ && repeatCount > 0 && currentCount >= repeatCount) {
      stop();
      dispatchEvent(std::make_shared<TimerEvent>("timerComplete"));
    }
  }
}

Timer::Clock::time_point Timer::advanceAll(Clock::time_point now) {
  std::vector<std::shared_ptr<Timer>> timers = runningTimers();
  auto next = Clock::time_point::max();
  for (const auto& t : timers) {
    t->advance(now);
    if (t->running()) next = std::min(next, t->due());
  }
  return next;
}

}  // namespace brindle::display
