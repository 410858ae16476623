#include <gtest/gtest.h>

#include <fstream>

#include "app/Xvfb.h"

namespace test {
namespace {

// The 3D example in a real window: the background, the lit objects and the floor show, drawn
// by the GPU layer under the 2D frame counter.
TEST_F(WindowFixture, The3DExampleDrawsItsSceneInTheWindow) {
  ProjectRun run("3d", BRINDLE_EXAMPLES);
  run.start(x->display());
  ASSERT_TRUE(run.waitForOutput("3d running", 30)) << run.output();
  Shot shot = screenshot(*x, run, "Brindle 3D", 500);
  ASSERT_EQ(shot.rgb.size(), 800u * 600u * 3u) << shot.info << run.output();
  // The top of the window is the view's background colour, above the scene.
  uint32_t sky = shot.at(400, 5);
  EXPECT_NEAR(static_cast<int>(sky >> 16 & 0xFF), 0x1A, 8) << std::hex << sky;
  EXPECT_NEAR(static_cast<int>(sky & 0xFF), 0x33, 8) << std::hex << sky;
  // Somewhere in the middle band the objects differ from the background: a good share of
  // pixels are neither the background nor black.
  int drawn = 0;
  for (int y = 200; y < 420; y += 4) {
    for (int px = 100; px < 700; px += 4) {
      uint32_t p = shot.at(px, y);
      int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      if (std::abs(r - 0x1A) + std::abs(g - 0x22) + std::abs(b - 0x33) > 40) ++drawn;
    }
  }
  EXPECT_GT(drawn, 500) << "pixels of the scene";
}

// A view over the whole stage with nothing 2D over it goes to the window without being
// composed first: it still shows the right way up, at its place, in its colours.
TEST_F(WindowFixture, AFullStageViewShowsUprightInTheWindow) {
  ProjectRun run("away3d_full_stage");
  run.start(x->display());
  ASSERT_TRUE(run.waitForOutput("full stage running", 30)) << run.output();
  Shot shot = screenshot(*x, run, "Full stage 3D", 300);
  ASSERT_EQ(shot.rgb.size(), 800u * 600u * 3u) << shot.info << run.output();
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  // The cube sits above the middle: red there, the background below the middle and at the corners.
  for (Probe p : {Probe{400, 170, 0xFF0000}, Probe{400, 450, 0x3366CC}, Probe{3, 3, 0x3366CC},
                  Probe{796, 596, 0x3366CC}}) {
    EXPECT_EQ(shot.at(p.x, p.y), p.colour)
        << p.x << "," << p.y << " " << std::hex << shot.at(p.x, p.y);
  }
}

// A GPU layer that is all the window shows draws into the window itself: the picture is
// upright, back faces are culled, the scissor rectangle is where it was set, and reading the
// back buffer gives rows top first; when 2D comes over it later, its last frame is kept.
TEST_F(WindowFixture, AGpuLayerDrawingIntoTheWindowIsUprightAndCullsBackFaces) {
  ProjectRun run("gpu_window_direct");
  run.start(x->display());
  ASSERT_TRUE(run.waitForOutput("direct running", 30)) << run.output();
  EXPECT_NE(run.output().find("read ff0000 0000ff ffff00 0000ff"), std::string::npos)
      << run.output();
  Shot shot = screenshot(*x, run, "Direct GPU layer", 300);
  ASSERT_EQ(shot.rgb.size(), 800u * 600u * 3u) << shot.info << run.output();
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  // Red triangle at the top left, the culled one's place blue, yellow only inside the scissor.
  for (Probe p : {Probe{20, 20, 0xFF0000}, Probe{20, 160, 0xFF0000}, Probe{450, 20, 0x0000FF},
                  Probe{20, 590, 0xFFFF00}, Probe{20, 400, 0x0000FF}, Probe{300, 590, 0x0000FF},
                  Probe{790, 590, 0x0000FF}}) {
    EXPECT_EQ(shot.at(p.x, p.y), p.colour)
        << p.x << "," << p.y << " " << std::hex << shot.at(p.x, p.y);
  }
  // Then the layer stops drawing and 2D comes over it: its last frame is composed under the
  // square, the same way up.
  std::ofstream(run.dir() / "next") << "next";
  ASSERT_TRUE(run.waitForOutput("composed running", 30)) << run.output();
  shot = screenshot(*x, run, "Direct GPU layer", 300);
  ASSERT_EQ(shot.rgb.size(), 800u * 600u * 3u) << shot.info << run.output();
  for (Probe p : {Probe{20, 20, 0xFF0000}, Probe{450, 20, 0x0000FF}, Probe{20, 590, 0xFFFF00},
                  Probe{750, 550, 0xFFFFFF}, Probe{650, 550, 0x0000FF}}) {
    EXPECT_EQ(shot.at(p.x, p.y), p.colour)
        << p.x << "," << p.y << " " << std::hex << shot.at(p.x, p.y);
  }
}

}  // namespace
}  // namespace test
