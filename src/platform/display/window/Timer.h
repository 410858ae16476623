#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/Function.h"
#include "platform/display/events/EventDispatcher.h"

namespace brindle::display {

// Fires "timer" every `delay` milliseconds, `repeatCount` times (0: without end), then
// "timerComplete". Driven by the frame loop on the main thread. The hooks `__onTimerStart`
// and `__onTimerStop` are called with the timer at every start and every stop, the stop after
// the last repeat included. Running timers wait in one schedule ordered by due time, so starting,
// stopping and finding the due ones cost O(log n) however many run.
class Timer : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  using Clock = std::chrono::steady_clock;

  Timer(double delay, int repeatCount = 0);
  ~Timer() override;

  double delay() const { return delay_; }
  void setDelay(double delay);
  int repeatCount = 0;
  int currentCount = 0;
  bool running() const { return running_; }
  FunctionPtr __onTimerStart;
  FunctionPtr __onTimerStop;
  // Told (timer, running) at every start and stop, before the hooks. The host keeps its own
  // books through it: unlike the hooks, scripts cannot reach or clear it.
  std::function<void(const std::shared_ptr<Timer>&, bool)> runningObserver;

  void start();
  void stop();
  void reset();

  // Fires what is due at `now`; the frame loop calls it for every running timer.
  void advance(Clock::time_point now);
  Clock::time_point due() const { return due_; }

  // Runs every running timer that is due; the earliest next due time, or max() when none runs.
  static Clock::time_point advanceAll(Clock::time_point now);
  // The earliest due time of the running timers now, or max() when none runs.
  static Clock::time_point nextDue();
  static size_t runningCount();

  using Schedule = std::multimap<Clock::time_point, std::shared_ptr<Timer>>;

 private:
  void callHook(const FunctionPtr& hook);
  void notify(bool running);
  void schedule();
  void unschedule();
  double delay_;
  bool running_ = false;
  Clock::time_point due_{};
  std::optional<Schedule::iterator> slot_;  // this timer's place in the schedule while it runs
};

using TimerPtr = std::shared_ptr<Timer>;

}  // namespace brindle::display
