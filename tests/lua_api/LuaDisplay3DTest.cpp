#include <gtest/gtest.h>

#include <string>

#include "app/ProjectRun.h"

namespace test {
namespace {

// The real binary, headless: a script asks for the GPU context, draws, reads the pixels back
// and meets the errors of bad input as catchable Lua errors.
TEST(LuaDisplay3D, AScriptDrawsThroughTheGpuContextAndCatchesItsErrors) {
  ProjectRun run("gpu_context");
  ASSERT_EQ(run.run(30), 7) << run.output();
  const char* lines[] = {
      "pixels ff0000 0000ff",
      "assemble: AGAL vertex line 1: unknown opcode bogus",
      "upload: VertexBuffer3D.uploadFromVector: vertices 2 to 4 are outside the buffer's 3",
      "compile: The fragment shader does not compile: ",
      "draw: drawTriangles: the program reads va1, which has no vertex buffer (setVertexBufferAt)",
      "format: Unknown vertex buffer format: float5",
      "disposed: clear: Context3D has been disposed",
  };
  std::string out = run.output();
  for (const char* line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
}  // namespace test
