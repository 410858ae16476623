/*
 * Tests the Away3D bindings at two levels. Most cases run short scripts in a harness and compare
 * values and kinds, including the errors that bad arguments raise. The view tests also watch state
 * that outlives an instance, namely the static list of views, the total of GPU memory and the
 * stage's layers, so they take a count first or rely on an emptied list. The last test starts a
 * whole project in the real binary and reads its output. Tests that need OpenGL skip themselves
 * where no context can be created.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/ProjectRun.h"
#include "host/ScriptCases.h"
#include "platform/display/display3D/Context3D.h"
#include "lua_api/LuaView3D.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/window/Lib.h"

namespace test {
namespace {

// Kinds are compared along with values, so 20.0 stands for a float and 16 for an integer. The
// moved mesh has x = 5 and gains 10 along z, which gives 15.0. A lens of 90 degrees has the focal
// length 1 / tan(45°) = 1, compared with a tolerance because it is computed in floating point. The
// hover controller at angles 0 and 0 and distance 500 puts the camera at z = -500, rounded to an
// integer by the floor.
TEST(LuaAway3D, TablesHoldTheEnginesClassesAndConstants) {
  ScriptHarness h;
  expectCases(h, {
      {"seventeen entries", "local n = 0 for _ in pairs(Lib.Away3D) do n = n + 1 end return n", 17},
      {"asset type", "return Lib.Away3D.Library.Assets.Asset3DType.MESH", "mesh"},
      {"asset type skybox", "return Lib.Away3D.Library.Assets.Asset3DType.SKYBOX", "skybox"},
      {"asset type projector", "return Lib.Away3D.Library.Assets.Asset3DType.TEXTURE_PROJECTOR", "textureProjector"},
      {"asset types", "local n = 0 for _ in pairs(Lib.Away3D.Library.Assets.Asset3DType) do n = n + 1 end return n", 21},
      {"object event", "return Lib.Away3D.Events.Object3DEvent.SCENETRANSFORM_CHANGED", "scenetransformChanged"},
      {"visibility spelled so", "return Lib.Away3D.Events.Object3DEvent.VISIBLITY_UPDATED", "visiblityUpdated"},
      {"mouse 3D", "return Lib.Away3D.Events.MouseEvent3D.CLICK", "click3d"},
      {"asset complete", "return Lib.Away3D.Events.Asset3DEvent.ASSET_COMPLETE", "assetComplete"},
      {"cast nil", "return Lib.Away3D.Utils.Cast.bitmapTexture(nil) == nil", true},
      {"cast class", "return Lib.Away3D.Utils.Cast._ ~= nil", true},
      {"tools data is the transform", "return Lib.Away3D.Tools.Helpers.Data.new().vertexTransform == nil", true},
      {"helper is static", "return Lib.Away3D.Tools.Helpers.ParticleGeometryHelper.new == nil", true},
      {"properties mode", "return Lib.Away3D.Animators.Data.ParticlePropertiesMode.LOCAL_STATIC", 1},
      {"h align", "return Lib.Away3D.Text.HAlign.CENTER", "center"},
      {"anisotropy", "return Lib.Away3D.Textures.Anisotropy.NONE", "none"},
      {"a cube", "return Lib.Away3D.Primitives.CubeGeometry.new(10, 20, 30).height", 20.0},
      {"a sphere's defaults", "return Lib.Away3D.Primitives.SphereGeometry.new().segmentsW", 16},
      {"a mesh moves", "local m = Lib.Away3D.Entities.Mesh.new(Lib.Away3D.Primitives.PlaneGeometry.new()) "
                       "m.x = 5 m:moveForward(10) return m.z + m.x", 15.0},
      {"a light picker", "local l = Lib.Away3D.Lights.PointLight.new() local d = Lib.Away3D.Lights.DirectionalLight.new() "
                         "return Lib.Away3D.Materials.LightPickers.StaticLightPicker.new({l, d}).numPointLights", 1},
      {"a lens", "return math.abs(Lib.Away3D.Cameras.Lenses.PerspectiveLens.new(90).focalLength - 1) < 1e-9", true},
      {"a hover controller", "local c = Lib.Away3D.Cameras.Camera3D.new() "
                             "local h = Lib.Away3D.Controllers.HoverController.new(c, nil, 0, 0, 500) "
                             "return math.floor(c.z + 0.5)", -500},
  });
}

// A failing `pcall` returns false and then the message; the expected false is the first of the
// two. Cases that check the message take it as the second result and match a part of it. The
// setter case swallows the error and reads the property again: -3 is refused and the default 16
// remains.
TEST(LuaAway3D, BadArgumentsAreCatchableErrors) {
  ScriptHarness h;
  expectCases(h, {
      {"segments", "return pcall(Lib.Away3D.Primitives.SphereGeometry.new, 50, 0)", false},
      {"negative size", "return pcall(Lib.Away3D.Primitives.CubeGeometry.new, -1)", false},
      {"a lens past 180", "return pcall(Lib.Away3D.Cameras.Lenses.PerspectiveLens.new, 200)", false},
      {"not a light", "return pcall(Lib.Away3D.Materials.LightPickers.StaticLightPicker.new, {1})", false},
      {"a texture without bitmap", "return pcall(Lib.Away3D.Textures.BitmapTexture.new, nil)", false},
      {"a child of itself", "local o = Lib.Away3D.Containers.ObjectContainer3D.new() return pcall(o.addChild, o, o)", false},
      {"a bad segment setter keeps the old value",
       "local s = Lib.Away3D.Primitives.SphereGeometry.new() pcall(function() s.segmentsW = -3 end) return s.segmentsW", 16},
      {"cast of a number", "local ok, e = pcall(Lib.Away3D.Utils.Cast.bitmapData, 5) return e:match(\"Can't cast to BitmapData: 5\") ~= nil", true},
      {"cast of a missing path", "local ok, e = pcall(Lib.Away3D.Utils.Cast.bitmapData, '/none.png') return e:match('Path not found: /none.png') ~= nil", true},
  });
}

// Makes a 3 by 2 picture, encodes it as PNG and reads it back through its project path. The width
// 3 and height 2 differ so that swapped dimensions would show. The fill is 0xFF336699, while
// `getPixel` gives the colour without the alpha byte, 0x336699.
TEST(LuaAway3D, CastReadsProjectPaths) {
  ProjectDir dir;
  auto bitmap = std::make_shared<display::BitmapData>(3, 2, false, 0xFF336699);
  BytesPtr png = bitmap->encode(nullptr, Value("png"));
  // Written directly as binary data at the place which scripts address as /tile.png.
  std::ofstream(dir.root() / "assets" / "project" / "tile.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data().data()), static_cast<std::streamsize>(png->length()));
  ScriptHarness h;
  expectCases(h, {
      {"bitmap data", "return Lib.Away3D.Utils.Cast.bitmapData('/tile.png').width", 3},
      {"pixel", "return Lib.Away3D.Utils.Cast.bitmapData('/tile.png'):getPixel(0, 0)", 0x336699},
      {"texture", "return Lib.Away3D.Utils.Cast.bitmapTexture('/tile.png').height", 2},
      {"a bitmap's data", "local d = Lib.Media.Display.BitmapData.new(2, 2) "
                          "return Lib.Away3D.Utils.Cast.bitmapData(Lib.Media.Display.Bitmap.new(d)) == d", true},
  });
}

// One instance runs the cases in order, and v1, v2 and v3 are globals so that later cases can use
// the views of earlier ones. With n views listed at the start, the three new ones make n + 3;
// disposing v2 leaves n + 2 with v1 and v3 as the last two, and a second dispose must not take out
// another view.
TEST(LuaAway3D, ViewsAreListedUntilDisposed) {
  ScriptHarness h;
  const ArrayPtr& list = api::LuaView3D::view3DList();
  // The list is static and not the harness's own, so the expected lengths are counted from what it
  // already holds.
  size_t before = list->size();
  expectCases(h, {
      {"new ignores its arguments", "v1 = Lib.Away3D.Containers.View3D.new(Lib.Away3D.Containers.Scene3D.new()) "
                                    "return v1.scene == nil", true},
      {"a default camera", "return v1.camera.z", -1000.0},
      {"three views", "v2 = Lib.Away3D.Containers.View3D.new() v3 = Lib.Away3D.Containers.View3D.new() "
                      "return #Lib.Away3D.Containers.View3D._.view3DList", static_cast<int64_t>(before + 3)},
      {"dispose takes out its own", "v2:dispose() local l = Lib.Away3D.Containers.View3D._.view3DList "
                                    "return l[#l - 1] == v1 and l[#l] == v3", true},
      {"twice does nothing", "v2:dispose() return #Lib.Away3D.Containers.View3D._.view3DList",
       static_cast<int64_t>(before + 2)},
      {"render after dispose", "return pcall(v2.render, v2)", false},
  });
  // Empties the list for the tests that follow in the same process; the next one expects exactly
  // its own two views.
  api::LuaView3D::disposeAll();
  EXPECT_TRUE(list->empty());
}

TEST(LuaAway3D, TheTeardownDisposesEveryListedViewAndItsGpuMemory) {
  if (!display3D::Context3D::create()) GTEST_SKIP() << "no OpenGL here";
  // The baseline for the comparison after the instance has ended; what the views allocated in
  // between has to be given back in full.
  int64_t before = display3D::Context3D::totalGpuMemory();
  {
    ScriptHarness h;
    // Each view gets a small size, a scene with a mesh and one render, because the test needs GPU
    // memory to be in use before the teardown. The views are not disposed by the script, so
    // releasing them is left to the teardown.
    h.run("for i = 1, 2 do local v = Lib.Away3D.Containers.View3D.new() v.width, v.height = 16, 16 "
          "v.scene = Lib.Away3D.Containers.Scene3D.new() "
          "v.scene:addChild(Lib.Away3D.Entities.Mesh.new(Lib.Away3D.Primitives.SphereGeometry.new(), "
          "Lib.Away3D.Materials.ColorMaterial.new())) v:render() end");
    EXPECT_EQ(api::LuaView3D::view3DList()->size(), 2u) << h.lastLine();
    EXPECT_GT(display3D::Context3D::totalGpuMemory(), before);
    // Begins the teardown by hand; the harness's destructor then terminates the instance at the
    // end of the block, before the checks below.
    h.manager->initializeTerminate();
  }
  EXPECT_TRUE(api::LuaView3D::view3DList()->empty());
  EXPECT_EQ(display3D::Context3D::totalGpuMemory(), before);
  // The second view added a layer to the stage; the next run finds the stage as it was made.
  EXPECT_EQ(display::Lib::stage()->stage3Ds->size(), display::Stage::OWN_STAGE3DS);
}

TEST(LuaAway3D, AScriptProjectDrawsLoadsAndPicksThroughTheBinary) {
  if (!display3D::Context3D::create()) GTEST_SKIP() << "no OpenGL here";
  ProjectRun run("away3d_scene");
  run.start();
  // The project is expected to end with exit code 3, so a crash or an early end with another code
  // is told apart from a finished run.
  EXPECT_EQ(run.wait(30), 3) << run.output();
  std::string out = run.output();
  EXPECT_NE(out.find("missing: Path not found: /models/none.obj"), std::string::npos) << out;
  EXPECT_NE(out.find("centre 00ff00 corner 0000ff"), std::string::npos) << out;
  EXPECT_NE(out.find("picked true"), std::string::npos) << out;
  EXPECT_NE(out.find("views 1"), std::string::npos) << out;
}

}  // namespace
}  // namespace test
