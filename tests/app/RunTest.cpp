#include <gtest/gtest.h>

#include "app/ProjectRun.h"

// What a script sees of the host, run by the real binary.
namespace test {
namespace {

TEST(Run, ScriptsThatEndWithACode) {
  struct Case {
    const char* project;
    int code;
    std::vector<std::string> lines;  // each in the output exactly once
  };
  const Case cases[] = {
      // print without a calling Lua frame (a timer's listener, a tail call), and with debug = nil
      {"print_edges",
       6,
       {"[print ?]:?: [Event type=\"timer\"", "[print ?]:?: tail call",
        "[print main]:13: after debug\tnil"}},
      // callMethodSafe passes the object to a method written in Lua
      {"reflect_receiver", 42, {"[print main]:6: results\t42\t42"}},
      // exit asked again from a "deactivate" listener: the first request wins
      {"exit_twice", 4, {"[print main]:3: deactivate"}},
  };
  for (const Case& c : cases) {
    ProjectRun run(c.project);
    EXPECT_EQ(run.run(10), c.code) << c.project << ":\n" << run.output();
    for (const std::string& line : c.lines) {
      EXPECT_EQ(countOf(run.output(), line), 1u) << c.project << ": " << line << "\n"
                                                 << run.output();
    }
  }
}

// A script's exit from each kind of call keeps its code, the first request wins, and no line
// after it runs. (Run under ThreadSanitizer too: the exit ends every instance from inside the
// engine state.)
TEST(RunTerminate, AnExitFromAnyCallKeepsItsCodeAndTheFirstWins) {
  const std::pair<const char*, int> cases[] = {
      {"main", 11}, {"timer", 12}, {"frame", 13}, {"listener", 14}, {"coroutine", 15},
  };
  for (const auto& [kind, code] : cases) {
    ProjectRun run("exit_paths");
    std::ofstream(run.dir() / "case.txt") << kind;
    EXPECT_EQ(run.run(20), code) << kind << ":\n" << run.output();
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "after.txt")) << kind;
  }
}

}  // namespace
}  // namespace test
