/*
 * Drives a Timer without waiting: the test hands advance() times of its own making, counted from
 * the moment of the start. The hooks and listeners write into one list, so their order is checked
 * along with their number.
 */
#include <gtest/gtest.h>

#include "core/Convert.h"
#include "platform/display/window/Timer.h"

namespace brindle::display {
namespace {

TEST(Timer, FiresItsRepeatsAndCallsTheHooksAtEveryStartAndStop) {
  auto timer = std::make_shared<Timer>(100, 3);
  std::vector<std::string> seen;
  timer->__onTimerStart = fn([&](const Value&) { seen.push_back("start"); });
  timer->__onTimerStop = fn([&](const Value&) { seen.push_back("stop"); });
  timer->addEventListener("timer", fn([&](const Value&) { seen.push_back("timer"); }));
  timer->addEventListener("timerComplete", fn([&](const Value&) { seen.push_back("complete"); }));
  timer->start();
  // The first tick is due one delay after the start, so taking 100 ms off gives the start.
  auto t0 = timer->due() - std::chrono::milliseconds(100);
  timer->advance(t0 + std::chrono::milliseconds(50));
  EXPECT_EQ(timer->currentCount, 0);
  // Ticks at 101, 201, 301 and 401 ms; the third repeat stops the timer, so the fourth call must
  // add nothing.
  for (int i = 1; i <= 4; ++i) timer->advance(t0 + std::chrono::milliseconds(100 * i + 1));
  EXPECT_EQ(timer->currentCount, 3);
  EXPECT_FALSE(timer->running());
  EXPECT_EQ(seen, (std::vector<std::string>{"start", "timer", "timer", "timer", "stop", "complete"}));
  timer->start();
  timer->stop();
  timer->stop();  // stopping a stopped timer calls nothing
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Timer, RefusesABadDelay) {
  for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    try {
      Timer t(bad, 1);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "The delay specified is negative or not a finite number");
    }
  }
}

}  // namespace
}  // namespace brindle::display
