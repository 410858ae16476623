#pragma once

#include <chrono>

#include "core/Function.h"
#include "platform/display/events/EventDispatcher.h"

namespace brindle::display {

// Fires "timer" every `delay` milliseconds, `repeatCount` times (0: without end), then
// "timerComplete". Driven by the frame loop on the main thread. The hooks `__onTimerStart`
// and `__onTimerStop` are called with the timer at every start and every stop, the stop after
// the last repeat included.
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

  void start();
  void stop();
  void reset();

  // Fires what is due at `now`; the frame loop calls it for every running timer.
  void advance(Clock::time_point now);
  Clock::time_point due() const { return due_; }

  // Runs every running timer that is due; the earliest next due time, or max() when none runs.
  static Clock::time_point advanceAll(Clock::time_point now);

 private:
  void callHook(const FunctionPtr& hook);
  double delay_;
  bool running_ = false;
  Clock::time_point due_{};
};

using TimerPtr = std::shared_ptr<Timer>;

}  // namespace brindle::display
