#include <gtest/gtest.h>

#include <fstream>

#include "app/ProjectRun.h"

// Scripts that go at the Lua boundary as a hostile author would (dead objects, the debug
// library, coroutines, the chunk loaders, big and cyclic tables), run by the real binary. Each
// script of the "boundary" project runs a table of cases and exits with the number that failed;
// a crash ends it with a signal instead.
namespace test {
namespace {

class BoundaryRun : public ::testing::TestWithParam<const char*> {};

TEST_P(BoundaryRun, EveryCaseHolds) {
  ProjectRun run("boundary");
  std::ofstream(run.dir() / "assets" / "config.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<project startPath=\"" << GetParam()
      << "\" title=\"Boundary\" />\n";
  EXPECT_EQ(run.run(60), 0) << GetParam() << ":\n" << run.output();
  EXPECT_NE(run.output().find("cases run:"), std::string::npos) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Scripts, BoundaryRun,
                         ::testing::Values("/dead.lua", "/debuglib.lua", "/coroutines.lua", "/loaders.lua",
                                           "/tables.lua", "/errors.lua"),
                         [](const auto& info) {
                           std::string name = info.param + 1;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace test
