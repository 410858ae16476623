#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/ProjectRun.h"

namespace test {
namespace {

// What a script must not be able to do to the runtime through the display list, the stage
// wrapper, timers and project files, tried by the real binary on small projects. Each project
// prints a line per case and exits with its number of failures.
TEST(HostileScriptProjects, EachProjectPassesAllItsCases) {
  struct Case {
    const char* project;
    bool console;
    const char* lastLine;
  };
  const Case cases[] = {
      {"stage_back_doors", false, "ok frames come"},
      {"stage_back_doors", true, nullptr},  // the console shares the stage and takes the lines
      {"deep_nesting", false, "ok gone from the stage"},
      {"unreadable_file", false, "ok /locked.txt"},
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    namespace fs = std::filesystem;
    fs::path project = run.dir() / "assets" / "project";
    if (c.console) {
      std::ofstream(run.dir() / "assets" / "config.xml")
          << R"(<?xml version="1.0" encoding="utf-8"?><project startPath="/Main.lua" title="t" console="true" />)";
    }
    if (std::string(c.project) == "unreadable_file") {
      fs::create_directories(project / "folder");
      fs::create_symlink("/proc/self/mem", project / "failing.txt");  // opens, then fails to read
      std::ofstream(project / "locked.txt") << "secret";
      ::chmod((project / "locked.txt").c_str(), 0);  // unreadable, unless the tests run as root
    }
    int code = run.run(60);
    std::string out = run.output();
    EXPECT_EQ(code, 0) << c.project << (c.console ? " with console" : "") << ":\n" << out;
    EXPECT_EQ(countOf(out, "FAIL"), 0u) << out;
    if (c.lastLine) {
      EXPECT_NE(out.find(c.lastLine), std::string::npos) << c.project << ":\n" << out;
    }
  }
}

// A timer started by another timer's listener fires at its own time, also while the frame
// loop idles between timers: a chain of eight 10 ms timers ends in far less than the second
// the loop could sleep for each link.
TEST(HostileScriptProjects, ATimerStartedInAListenerFiresOnTimeWhileTheLoopIdles) {
  ProjectRun run("timer_chain");
  run.start();
  ASSERT_TRUE(run.waitForOutput("chain started", 20)) << run.output();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run.wait(20), 0) << run.output();
  EXPECT_NE(run.output().find("chain done"), std::string::npos) << run.output();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << run.output();
}

// A signal ends the run whatever the script did: spinning in a timer's listener, or trying to
// slow the stage to nothing before waiting idle.
TEST(HostileScriptProjects, SignalsEndRunsThatSpinInTimersOrTriedToStopTheFrames) {
  struct Case {
    const char* project;
    const char* ready;
    int signal;
  };
  const Case cases[] = {
      {"spin_timer", "spinning", SIGTERM},
      {"spin_timer", "spinning", SIGINT},
      {"frame_rate_idle", "waiting", SIGTERM},
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    run.start();
    ASSERT_TRUE(run.waitForOutput(c.ready, 20)) << c.project << ":\n" << run.output();
    run.signal(c.signal);
    EXPECT_EQ(run.wait(10), 0) << c.project << " " << c.signal << ":\n" << run.output();
  }
}

}  // namespace
}  // namespace test
