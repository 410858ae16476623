#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/ProjectRun.h"

namespace test {
namespace {

// The real binary runs a project that filters bitmap data, works with files below a home of
// the test's own and opens a file dialog where no dialog program exists.
TEST(LuaMediaProject, FiltersFilesAndTheDialogsCancelWorkFromAScript) {
  namespace fs = std::filesystem;
  ProjectRun run("media_desktop");
  fs::path home = run.dir() / "home";
  fs::create_directories(home);
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  std::string keepData = oldData ? oldData : "";
  setenv("HOME", home.c_str(), 1);
  setenv("PATH", (run.dir() / "no-programs").c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  run.start();
  setenv("HOME", oldHome.c_str(), 1);
  setenv("PATH", oldPath.c_str(), 1);
  if (oldData) setenv("XDG_DATA_HOME", keepData.c_str(), 1);
  EXPECT_EQ(run.wait(30), 0) << run.output();
  EXPECT_NE(run.output().find("ok the dialog cancels without a program"), std::string::npos) << run.output();
  EXPECT_TRUE(fs::is_directory(home / "notes"));
}

}  // namespace
}  // namespace test
