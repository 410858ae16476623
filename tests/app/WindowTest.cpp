/*
 * Runs projects on a private X server and checks the window's size and title, its pixels, and that
 * the process outlives a failed start. Each test first waits for a known line of output, which
 * tells it that the project has got far enough to look at. Each ProjectRun is local to its test,
 * so its child is stopped before the fixture's server.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "app/Xvfb.h"

namespace test {
namespace {

TEST_F(WindowFixture, OpensAt800By600WithTheConfiguredTitle) {
  ProjectRun run("window");
  run.start(x->display());
  ASSERT_TRUE(run.waitForOutput("window up", 20)) << run.output();
  Shot shot = screenshot(*x, run, "Brindle window test", 0);
  ASSERT_NE(shot.info.find("Width: 800"), std::string::npos) << shot.info;
  EXPECT_NE(shot.info.find("Height: 600"), std::string::npos) << shot.info;
  // Three bytes a pixel, 1,440,000 in all; an empty shot stops here, before any pixel is read.
  ASSERT_EQ(shot.rgb.size(), 800u * 600u * 3u);
  EXPECT_EQ(shot.at(400, 300), 0xFFFFFFu);  // the white background
}

// With a window the user sees the run and can close it: a failed start leaves it up.
TEST_F(WindowFixture, AFailedStartKeepsTheWindowUp) {
  struct Case {
    const char* project;
    const char* message;
  };
  const Case cases[] = {
      {"missing_main", "Main script not found: assets/project/Missing.lua"},
      {"runtime_error", "start failed"},
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    run.start(x->display());
    EXPECT_TRUE(run.waitForOutput(c.message, 20)) << c.project << ":\n" << run.output();
    // Gives a process that is about to quit after its message time to do so, so that running does
    // not look too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.running()) << c.project << ":\n" << run.output();
  }
}

TEST_F(WindowFixture, TheShowcaseExampleDrawsShapesTextAndAnImage) {
  ProjectRun run("showcase", BRINDLE_EXAMPLES);
  run.start(x->display());
  ASSERT_TRUE(run.waitForOutput("showcase running", 20)) << run.output();
  Shot shot = screenshot(*x, run, "Brindle showcase", 300);
  ASSERT_EQ(shot.rgb.size(), 800u * 600u * 3u) << shot.info << run.output();
  // Compares channel by channel with a tolerance of 24: red 0x87 (135) accepts 111 to 159. The top
  // byte is ignored, so a pixel outside the data would pass for white; the size assertion above
  // rules that out.
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((got >> shift) & 0xFF) -
                   static_cast<int>((want >> shift) & 0xFF)) > 24)
        return false;
    }
    return true;
  };
  EXPECT_TRUE(near(shot.at(400, 2), 0x87CEEB)) << std::hex << shot.at(400, 2);      // the sky
  EXPECT_TRUE(near(shot.at(400, 590), 0x6AA84F)) << std::hex << shot.at(400, 590);  // the ground
  EXPECT_TRUE(near(shot.at(672, 72), 0xFFC83C)) << std::hex << shot.at(672, 72);    // the sun image
  EXPECT_TRUE(near(shot.at(200, 260), 0xF1C232)) << std::hex << shot.at(200, 260);  // the star
  int dark = 0;                                                                     // the title
  // The box is 276 by 33 pixels, 9108 in all, of which over 50 must be near the title colour.
  for (int y = 22; y < 55; ++y) {
    for (int px = 24; px < 300; ++px) dark += near(shot.at(px, y), 0x1F3A5F) ? 1 : 0;
  }
  EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace test
