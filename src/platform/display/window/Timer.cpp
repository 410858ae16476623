#include "platform/display/window/Timer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/ClassBuilder.h"
#include "platform/display/events/Events.h"

namespace brindle::display {

namespace {

// The running timers by due time, kept alive while they run. The frame loop advances them on
// the main thread; the lock keeps the schedule whole should another thread start or stop one.
struct Running {
  std::mutex mutex;
  Timer::Schedule byDue;
};

Running& timerSchedule() {
  static Running r;
  return r;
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
  if (running_) {
    due_ = Clock::now() + millis(delay_);
    schedule();
  }
}

// Puts the timer at its due time in the schedule (moving it when it is there already).
void Timer::schedule() {
  Running& r = timerSchedule();
  std::lock_guard lock(r.mutex);
  if (slot_) r.byDue.erase(*slot_);
  slot_ = r.byDue.emplace(due_, std::static_pointer_cast<Timer>(shared_from_this()));
}

void Timer::unschedule() {
  Running& r = timerSchedule();
  std::lock_guard lock(r.mutex);
  if (slot_) r.byDue.erase(*slot_);
  slot_.reset();
}

void Timer::notify(bool isRunning) {
  if (runningObserver) runningObserver(std::static_pointer_cast<Timer>(shared_from_this()), isRunning);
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
  schedule();
  notify(true);
  callHook(__onTimerStart);
}

void Timer::stop() {
  if (!running_) return;
  running_ = false;
  auto keep = shared_from_this();  // the schedule may hold the last reference
  unschedule();
  notify(false);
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
    auto period = millis(std::max(delay_, 1.0));
    due_ += period;
    if (due_ <= now) due_ = now + period;  // a late frame fires once, not in a burst
    schedule();
    dispatchEvent(std::make_shared<TimerEvent>("timer"));
    if (running_ && repeatCount > 0 && currentCount >= repeatCount) {
      stop();
      dispatchEvent(std::make_shared<TimerEvent>("timerComplete"));
    }
  }
}

Timer::Clock::time_point Timer::advanceAll(Clock::time_point now) {
  // The due ones are taken first: a listener that starts a timer with no delay makes it due
  // again at once, and it waits for the next frame rather than holding this one.
  std::vector<std::shared_ptr<Timer>> due;
  {
    Running& r = timerSchedule();
    std::lock_guard lock(r.mutex);
    for (auto it = r.byDue.begin(); it != r.byDue.end() && it->first <= now; ++it) due.push_back(it->second);
  }
  for (const auto& t : due) {
    if (t->running() && t->due() <= now) t->advance(now);
  }
  return nextDue();
}

Timer::Clock::time_point Timer::nextDue() {
  Running& r = timerSchedule();
  std::lock_guard lock(r.mutex);
  return r.byDue.empty() ? Clock::time_point::max() : r.byDue.begin()->first;
}

size_t Timer::runningCount() {
  Running& r = timerSchedule();
  std::lock_guard lock(r.mutex);
  return r.byDue.size();
}

}  // namespace brindle::display
