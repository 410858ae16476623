#include <gtest/gtest.h>

#include "app/ProjectRun.h"

namespace test {
namespace {

// A project run from its folder, with no project database open, reads its files by project
// path: the script of a worker started with `Lib.Sys.VM.Thread.create("/workers/sum.lua")`,
// an image through `Lib.Away3D.Utils.Cast.bitmapData("/image.png")`, and a path that names
// nothing (or a folder, or holds a ".." segment) as a "Path not found: " error the script
// catches.
TEST(FolderProject, ReadsWorkerScriptsAndImagesByProjectPath) {
  ProjectRun run("folder_paths");
  int code = run.run(30);
  std::string out = run.output();
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(countOf(out, "FAIL"), 0u) << out;
  EXPECT_EQ(countOf(out, "ok "), 17u) << out;
  EXPECT_NE(out.find("done"), std::string::npos) << out;
}

}  // namespace
}  // namespace test
