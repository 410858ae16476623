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

// Without a display nobody could see a failed start or end it: the message goes to the trace
// output and the process ends with code 1.
TEST(Boot, AHeadlessRunWhoseStartFailsEndsWithCodeOne) {
  struct Case {
    const char* project;
    const char* message;
  };
  const Case cases[] = {
      {"no_config", "Start configuration not found: assets/config.xml"},
      {"bad_config", "Malformed start configuration assets/config.xml, line 4: Start-end tags mismatch"},
      {"empty_start", "Empty path"},
      {"no_slash", "Incorrect path: Main.lua"},
      {"missing_main", "Main script not found: assets/project/Missing.lua"},
      {"syntax_error", "[string \"main\"]:2: ')' expected (to close '(' at line 1) near <eof>"},
      {"runtime_error", "start failed"},
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    EXPECT_EQ(run.run(10), 1) << c.project << ":\n" << run.output();
    EXPECT_NE(run.output().find(c.message), std::string::npos) << c.project << ":\n" << run.output();
    EXPECT_EQ(run.output().find("operator()"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("never runs"), std::string::npos) << run.output();
  }
}

TEST(Boot, ListenerErrorsEndOnlyTheScriptsParticipation) {
  struct Case {
    const char* project;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // A Lua error and a host error escaping a listener are reported alike.
      {"frame_error", {hlua::LuaManager::TERMINATED_LINE, "frame failed"}},
      {"listener_lua_error", {hlua::LuaManager::TERMINATED_LINE, "timer failed"}},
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

// A signal ends the run through its teardown with the code of a closed window, also when the
// script never yields (in its main chunk or in a listener) or waits for a message that never
// comes or on a socket for ever.
TEST(Boot, SignalsEndARunWhateverTheScriptDoes) {
  struct Case {
    const char* project;
    int signal;
  };
  const Case cases[] = {
      {"window", SIGTERM},        {"window", SIGINT},        {"spin_main", SIGTERM},
      {"spin_main", SIGINT},      {"spin_listener", SIGTERM}, {"spin_listener", SIGINT},
      {"block_main", SIGTERM},    {"block_listener", SIGINT}, {"block_select", SIGTERM},
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    run.start();
    std::string project = c.project;
    const char* ready = project == "window" ? "window up" : project.rfind("block", 0) == 0 ? "waiting" : "spinning";
    ASSERT_TRUE(run.waitForOutput(ready, 10)) << c.project << ":\n" << run.output();
    run.signal(c.signal);
    EXPECT_EQ(run.wait(5), 0) << c.project << " " << c.signal << ":\n" << run.output();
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
