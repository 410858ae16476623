// Frames of N lit cubes: through the 3D engine (a scene of Meshes sharing one CubeGeometry and
// one lit ColorMaterial, rendered by View3D) and through a hand-written OpenGL loop over the
// same vertex and index buffers with the same per-pixel lighting (one directional light,
// diffuse and specular), setting only the per-cube matrices between draws. The ratio is what
// the engine's scene walk, sorting and constant handling cost over raw OpenGL on the same Mesa.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "RawGLFrame.h"
#include "core/Array.h"
#include "platform/display/display3D/Context3D.h"
#include "platform/display/display3D/GLDevice.h"
#include "platform/display/display3D/IndexBuffer3D.h"
#include "platform/display/display3D/VertexBuffer3D.h"
#include "platform/engine3d/ColorMaterial.h"
#include "platform/engine3d/CubeGeometry.h"
#include "platform/engine3d/DefaultRenderer.h"
#include "platform/engine3d/DirectionalLight.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/StaticLightPicker.h"
#include "platform/engine3d/View3D.h"

namespace {

using namespace brindle;
using namespace brindle::engine3d;

// Width and height of the target in both benchmarks, so that they fill an equal number of pixels.
constexpr int SIZE = 256;

// The scene both benchmarks draw: one geometry, one material and one light for all cubes, so only
// the transforms differ. The raw loop takes its matrices, light direction and buffers from here as
// well.
struct Cubes {
  Scene3DPtr scene = std::make_shared<Scene3D>();
  View3DPtr view;
  std::shared_ptr<CubeGeometry> geometry = std::make_shared<CubeGeometry>(10, 10, 10);
  std::vector<MeshPtr> meshes;
  std::shared_ptr<DirectionalLight> light = std::make_shared<DirectionalLight>(-0.4, -0.6, 1);
  explicit Cubes(int n) {
    auto material = std::make_shared<ColorMaterial>(0xCC8844);
    material->lightPicker = std::make_shared<StaticLightPicker>(Array::make({Value(light)}));
    // Smallest cube-shaped grid that holds n. For 10000 the side is 22, with room for 10648.
    int side = static_cast<int>(std::ceil(std::cbrt(n)));
    for (int i = 0; i < n; ++i) {
      auto m = std::make_shared<Mesh>(geometry, material);
      // The integer divisions pick column, row and layer, 20 units apart. With side 22, cube 9999
      // has column 11, row 14 and layer 20, so it goes to (0, 60, 400). Columns and rows are
      // centred on the axis, while layers start at 0 and lead away from the camera at -1400.
      m->moveTo((i % side - side / 2.0) * 20, ((i / side) % side - side / 2.0) * 20, (i / (side * side)) * 20.0);
      scene->addChild(m);
      meshes.push_back(m);
    }
    scene->addChild(light);
    view = std::make_shared<View3D>(scene);
    view->setViewWidth(SIZE), view->setViewHeight(SIZE);
    view->camera()->setZ(-1400);
  }
  ~Cubes() { view->dispose(); }
  // Turning every cube before each frame keeps the transforms changing, so neither loop can draw a
  // frame from the last one's matrices.
  void turn() {
    for (auto& m : meshes) m->setRotationY(m->rotationY() + 1);
  }
};

void Engine3D_LitCubes(benchmark::State& state) {
  if (!display3D::Context3D::create()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  Cubes cubes(static_cast<int>(state.range(0)));
  cubes.view->render();  // uploads and programs made before timing
  for (auto _ : state) {
    cubes.turn();
    cubes.view->render();
    // Waits until the drawing is complete; otherwise the time would cover little more than handing
    // over the commands.
    display3D::GLDevice::current()->gl().Finish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Has no version line of its own: the benchmark puts the device's in front, since GLSL wants it
// before any other code.
const char* kVertex = R"(
in vec3 va0;
in vec3 va1;
uniform mat4 viewProjection;
uniform mat4 model;
uniform mat4 normalMatrix;
out vec3 vPos;
out vec3 vNormal;
void main() {
  vec4 world = model * vec4(va0, 1.0);
  vPos = world.xyz;
  vNormal = mat3(normalMatrix) * va1;
  gl_Position = viewProjection * world;
}
)";
// Ambient 0.2 plus diffuse, and a highlight from the half vector with exponent 50. lightDir points
// away from the light, hence the minus sign.
const char* kFragment = R"(
in vec3 vPos;
in vec3 vNormal;
uniform vec4 color;
uniform vec3 lightDir;
uniform vec3 eye;
out vec4 fragColor;
void main() {
  vec3 n = normalize(vNormal);
  vec3 l = -lightDir;
  vec3 v = normalize(eye - vPos);
  vec3 h = normalize(l + v);
  vec3 lit = color.rgb * (0.2 + max(dot(n, l), 0.0)) + vec3(pow(max(dot(n, h), 0.0), 50.0));
  fragColor = vec4(lit, color.a);
}
)";

// The same frames in plain OpenGL, over the engine's own buffers of the cube.
void RawGL_LitCubes(benchmark::State& state) {
  if (!display3D::Context3D::create()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  Cubes cubes(static_cast<int>(state.range(0)));
  // One engine frame before timing, so that the view's context, used just below, has been set up
  // by a real render.
  cubes.view->render();
  auto& sub = *cubes.geometry->subGeometries()[0];
  GpuGeometry& gpu = DefaultRenderer::upload(sub, *cubes.view->context());
  // The version text leads both shaders. The precision line follows it in the fragment shader
  // because GLSL ES has no default float precision there.
  std::string version = display3D::GLDevice::current()->glslVersion();
  bench::RawGLFrame frame(*display3D::GLDevice::current(), &state, version + kVertex,
                          version + "precision highp float;\n" + kFragment,
                          gpu.chunks[0].vertices->glName(), 32, gpu.chunks[0].indices->glName(),
                          SIZE);
  const auto& gl = frame.gl;
  // Locations are looked up once, outside the loop, to keep the name searches out of the measured
  // frames.
  GLint uViewProjection = frame.uniform("viewProjection");
  GLint uModel = frame.uniform("model");
  GLint uNormal = frame.uniform("normalMatrix");
  GLint uColor = frame.uniform("color");
  GLint uLight = frame.uniform("lightDir");
  GLint uEye = frame.uniform("eye");
  float matrix[16];
  // Only the first 12 floats are replaced for each cube; the last column stays 0, 0, 0, 1.
  float normal[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  int cubesInFrame = static_cast<int>(cubes.meshes.size());
  for (auto _ : state) {
    cubes.turn();
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Matrix3D vp = cubes.view->camera()->viewProjection();
    // The engine's matrix values are narrowed to float in their stored order. GL_FALSE uploads
    // them untransposed, so that order has to be OpenGL's column order.
    for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(vp.raw[i]);
    gl.UniformMatrix4fv(uViewProjection, 1, GL_FALSE, matrix);
    // The material's 0xCC8844 as fractions: 204, 136 and 68 over 255 are 0.8, 0.53 and 0.27.
    // Change both together.
    const float color[4] = {0.8f, 0.53f, 0.27f, 1};
    gl.Uniform4fv(uColor, 1, color);
    Vector3D d = cubes.light->sceneDirection();
    const float light[3] = {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
    gl.Uniform3fv(uLight, 1, light);
    // Repeats the camera position set in Cubes; if the camera moves, the highlights are wrong
    // until this follows.
    const float eye[3] = {0, 0, -1400};
    gl.Uniform3fv(uEye, 1, eye);
    for (int k = 0; k < cubesInFrame; ++k) {
      const Matrix3D& m = cubes.meshes[k]->sceneTransform();
      for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(m.raw[i]);
      // The same normal matrix the engine sends (the inverse transpose of the 3x3 part).
      const std::array<float, 12>& n = cubes.meshes[k]->normalMatrix();
      std::copy(n.begin(), n.end(), normal);
      gl.UniformMatrix4fv(uModel, 1, GL_FALSE, matrix);
      gl.UniformMatrix4fv(uNormal, 1, GL_FALSE, normal);
      // 36 indices are 12 triangles, two for each side. The count is fixed, so a cube geometry
      // with more segments would be drawn only in part. The null pointer is offset 0 in the bound
      // index buffer.
      gl.DrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
    }
    gl.Finish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Real time, because waiting in Finish and work done on driver threads don't show in this thread's
// CPU time.
BENCHMARK(Engine3D_LitCubes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawGL_LitCubes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
