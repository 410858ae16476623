#include <gtest/gtest.h>

#include "core/Convert.h"
#include "platform/display/window/FPS.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {
namespace {

TEST(FPS, CountsTheFramesOfTheLastSecondAndShowsThemOnceASecond) {
  FPS counter(5, 6, 0xFF0000);
  EXPECT_EQ(counter.x(), 5);
  EXPECT_EQ(*counter.defaultTextFormat()->color, 0xFF0000);
  EXPECT_FALSE(counter.selectable());
  auto t0 = FPS::Clock::now();
  auto at = [t0](int ms) { return t0 + std::chrono::milliseconds(ms); };
  for (int i = 0; i < 30; ++i) counter.frame(at(i * 33));  // 30 a second
  EXPECT_EQ(counter.currentFPS(), 30);
  EXPECT_EQ(counter.text(), "FPS: ");  // not a full second yet
  counter.frame(at(1000));
  EXPECT_EQ(counter.text(), "FPS: 30");  // the frame at 0 ms is a second old: 33 ms on, and this
  for (int i = 1; i <= 10; ++i) counter.frame(at(1000 + i * 100));  // slows to 10 a second
  EXPECT_EQ(counter.currentFPS(), 10);
  EXPECT_EQ(counter.text(), "FPS: 10");
  counter.frame(at(5000));  // after a stall only this frame is in the last second
  EXPECT_EQ(counter.currentFPS(), 1);
}

TEST(FPS, ListensToEnterFrameOnlyOnTheStage) {
  auto counter = std::dynamic_pointer_cast<FPS>(FPS::staticClassInfo().construct({}));
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->x(), 10);  // defaults for missing arguments
  EXPECT_EQ(counter->y(), 10);
  Lib::step();
  EXPECT_EQ(counter->currentFPS(), 0);
  Lib::stage()->addChild(counter);
  for (int i = 0; i < 3; ++i) Lib::step();
  EXPECT_EQ(counter->get("currentFPS").toInt(), 3);
  Lib::stage()->removeChild(counter);
  EXPECT_EQ(counter->currentFPS(), 0);
  EXPECT_FALSE(counter->hasEventListener("enterFrame"));
  Lib::step();
  EXPECT_EQ(counter->currentFPS(), 0);
}

}  // namespace
}  // namespace brindle::display
