#include <gtest/gtest.h>

#include "app/ProjectRun.h"
#include "host/LuaManager.h"

namespace test {
namespace {

TEST(Boot, ExitAndRestartEndTheProcessWithTheScriptsCode) {
  struct Case {
    const char* project;
    int code;
  };
  const Case cases[] = {
      {"exit_code", 3},
      {"restart", 5},    // the restarted run is the text read at start, not the rewritten file
      {"backslash", 4},  // a start path written with a backslash runs the same script
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    EXPECT_EQ(run.run(), c.code) << c.project << ":\n" << run.output();
  }
}

TEST(Boot, RestartRunsTheStartTextAgain) {
  ProjectRun run("restart");
  EXPECT_EQ(run.run(), 5) << run.output();
  EXPECT_EQ(run.read("runs.txt"), "2");
}

TEST(Boot, BadStartsAreReportedAndTheProcessStaysUp) {
  struct Case {
    const char* project;
    const char* message;
  };
  const Case cases[] = {
      {"no_slash", "Incorrect path: Main.lua"},
      {"missing_main", "Main script not found: assets/project/Missing.lua"},
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    run.start();
    EXPECT_TRUE(run.waitForOutput(c.message, 10)) << c.project << ":\n" << run.output();
    EXPECT_TRUE(run.running()) << c.project;
  }
}

TEST(Boot, ListenerErrorsEndOnlyTheScriptsParticipation) {
  struct Case {
    const char* project;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"frame_error", {"frame failed"}},
      {"listener_host_error", {hlua::LuaManager::TERMINATED_LINE, "[Event type=\"enterFrame\""}},
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    run.start();
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(run.waitForOutput(line, 10)) << c.project << ":\n" << run.output();
    }
    // Frames go on; the failed listener is gone, so nothing fails a second time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(run.running()) << c.project;
    for (const std::string& line : c.lines) {
      EXPECT_EQ(countOf(run.output(), line), 1u) << c.project << ":\n" << run.output();
    }
  }
}

TEST(Boot, ClosingTheWindowEndsTheRunWithCodeZero) {
  ProjectRun run("window");
  run.start();
  ASSERT_TRUE(run.waitForOutput("window up", 10)) << run.output();
  run.signal(SIGTERM);  // the window system's close request
  EXPECT_EQ(run.wait(10), 0) << run.output();
}

}  // namespace
}  // namespace test
