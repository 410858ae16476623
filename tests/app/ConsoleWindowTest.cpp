#include <gtest/gtest.h>

#include "app/Xvfb.h"

namespace test {
namespace {

TEST_F(WindowFixture, AProjectStartedWithTheConsoleShowsItsLogLines) {
  ProjectRun run("console");
  run.start(x->display());
  Shot shot = screenshot(*x, run, "Brindle console test", 1500);  // the pump takes a line a frame
  ASSERT_EQ(shot.rgb.size(), 800u * 600u * 3u) << shot.info << run.output();
  // The console: x 80..720, y 400..520; its log area is white, its strips grey.
  EXPECT_NE(shot.at(400, 520 - 5), 0xFFFFFFu);  // the footer strip
  int dark = 0;
  for (int y = 440; y < 505; ++y) {
    for (int px = 85; px < 400; ++px) dark += (shot.at(px, y) & 0xFF) < 0x80 ? 1 : 0;
  }
  EXPECT_GT(dark, 100) << "no log text in the console";
  EXPECT_EQ(shot.at(400, 200), 0xFFFFFFu);  // above the console, the stage
}

}  // namespace
}  // namespace test
