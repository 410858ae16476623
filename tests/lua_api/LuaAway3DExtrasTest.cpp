#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ProjectRun.h"
#include "platform/display/display3D/Context3D.h"

namespace test {
namespace {

// The same project through the binary on desktop OpenGL and on OpenGL ES only: models of
// three formats and a broken one, an environment map, aligned text and the frame-rate panel.
TEST(LuaAway3D, ModelsMaterialsTextAndThePanelThroughTheBinaryOnBothOpenGLs) {
  if (!brindle::display3D::Context3D::create()) GTEST_SKIP() << "no OpenGL here";
  const char* expected[] = {
      "quad.dae: 1 mesh quad, 4 vertices, 2 triangles",
      "quad.fbx: 1 mesh quad, 4 vertices, 2 triangles",
      "quad.gltf: 1 mesh quad, 4 vertices, 2 triangles",
      "broken.dae: Cannot read the model broken.dae",
      "mirror 0000ff",
      "text right true bottom true left of centre false",
      "fps true FPS: true",
      "fps disposed true",
  };
  for (const char* api : {"gl", "es"}) {
    SCOPED_TRACE(api);
    ::setenv("BRINDLE_GL", api, 1);
    ProjectRun run("away3d_extras");
    run.start();
    ::unsetenv("BRINDLE_GL");
    EXPECT_EQ(run.wait(60), 5) << run.output();
    std::string out = run.output();
    for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    std::string driver = std::string("driver ") + (std::string(api) == "es" ? "es" : "desktop");
    EXPECT_NE(out.find(driver), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace test
