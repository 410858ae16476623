// Frames of many small lit-cube-sized draws: through Context3D (program constants and
// drawTriangles per cube) and through a hand-written OpenGL loop over the same vertex and
// index buffers (glUniform4fv and glDrawElements per cube). The ratio is what the context
// costs over raw OpenGL on the same Mesa; run both interleaved (see docs/benchmarks.md).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "RawGLFrame.h"
#include "platform/display/display3D/Context3D.h"
#include "platform/display/display3D/GLDevice.h"

namespace {

using namespace brindle::display3D;

constexpr int SIZE = 256;

// vc[0] to vc[3] are matrix rows, each giving one clip coordinate by a dot product, and vc[4] is
// the light direction. Position arrives as three floats, so OpenGL fills in w = 1, and that lets
// the fourth number of a row act as a translation. Brightness runs from 0.2 to 1.
const char* kVertex =
    "attribute vec4 va0; attribute vec4 va1; uniform vec4 vc[5]; varying vec4 v0;\n"
    "void main() {\n"
    "  gl_Position = vec4(dot(va0, vc[0]), dot(va0, vc[1]), dot(va0, vc[2]), dot(va0, vc[3]));\n"
    "  float light = max(dot(normalize(va1.xyz), normalize(vc[4].xyz)), 0.0);\n"
    "  v0 = vec4(vec3(0.2 + 0.8 * light), 1.0);\n"
    "}\n";
const char* kFragment = "varying vec4 v0; void main() { gl_FragColor = v0; }\n";

// A unit cube: 24 vertices of position and normal, 36 indices.
void cube(std::vector<float>& v, std::vector<uint16_t>& i) {
  const float n[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    float nx = n[f][0], ny = n[f][1], nz = n[f][2];
    // u runs along x, except on the two x faces, where it runs along z; w is the cross product of
    // normal and u. For the normal (0, 0, 1) this gives u = (1, 0, 0) and w = (0, 1, 0).
    float ux = ny != 0 ? 1 : (nz != 0 ? 1 : 0), uy = 0, uz = nx != 0 ? 1 : 0;
    float wx = ny * uz - nz * uy, wy = nz * ux - nx * uz, wz = nx * uy - ny * ux;
    for (int c = 0; c < 4; ++c) {
      // The corners go round as (-, -), (+, -), (+, +), (-, +) along u and w. Since u cross w is
      // the normal, all faces wind the same way seen from outside, which back-face culling depends
      // on.
      float a = (c == 1 || c == 2) ? 0.5f : -0.5f, b = (c >= 2) ? 0.5f : -0.5f;
      v.insert(v.end(), {0.5f * nx + a * ux + b * wx, 0.5f * ny + a * uy + b * wy, 0.5f * nz + a * uz + b * wz, nx, ny, nz});
    }
    // Faces share no vertices because their normals differ. Face 1 starts at 4 and gives the
    // triangles 4, 5, 6 and 4, 6, 7.
    uint16_t base = static_cast<uint16_t>(f * 4);
    i.insert(i.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                       static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
  }
}

// Per cube: a matrix's four rows (a scaled translation in clip space) and the light.
std::vector<float> constants(int count) {
  std::vector<float> c;
  // Smallest square grid that holds the count, spread over -0.8 to 0.8. For 1000 cubes the side is
  // 32 and a cell is 0.05 wide, so centres run from -0.775 to 0.775.
  int side = static_cast<int>(std::ceil(std::sqrt(count)));
  float s = 1.6f / static_cast<float>(side);
  for (int k = 0; k < count; ++k) {
    float x = -0.8f + s * static_cast<float>(k % side) + s / 2, y = -0.8f + s * static_cast<float>(k / side) + s / 2;
    // Four rows and then the light. The 0.3 terms slant x and y by depth, which brings side faces
    // into view. A corner at 0.5 reaches s * (0.35 + 0.15), half a cell, so neighbours don't
    // overlap. The last row keeps w at 1: there is no perspective, and depth stays around 0.5.
    float rows[20] = {s * 0.7f, 0, s * 0.3f, x, 0, s * 0.7f, s * 0.3f, y, 0, 0, s * 0.5f, 0.5f, 0, 0, 0, 1, 0.3f, 0.5f, 1, 0};
    c.insert(c.end(), rows, rows + 20);
  }
  return c;
}

// Context, cube buffers and program used by both benchmarks. Without OpenGL the context is null
// and the other members stay null too, so callers test the context before touching them.
struct Scene {
  Context3DPtr context;
  Program3DPtr program;
  VertexBuffer3DPtr vertices;
  IndexBuffer3DPtr indices;
  Scene() {
    context = Context3D::create();
    if (!context) return;
    context->configureBackBuffer(SIZE, SIZE, 0, true);
    std::vector<float> v;
    std::vector<uint16_t> i;
    cube(v, i);
    vertices = context->createVertexBuffer(24, 6);
    vertices->uploadFromFloats(v.data(), 0, 24);
    indices = context->createIndexBuffer(36);
    indices->uploadFromIndices(i.data(), 0, 36);
    program = context->createProgram();
    program->uploadGLSL(kVertex, kFragment);
  }
};

// Built at the first call, not at program start, and then kept, so both benchmarks draw from the
// same buffers.
Scene& scene() {
  static Scene s;
  return s;
}

void Context3D_Cubes(benchmark::State& state) {
  Scene& s = scene();
  if (!s.context) {
    state.SkipWithError("no OpenGL");
    return;
  }
  int count = static_cast<int>(state.range(0));
  std::vector<float> c = constants(count);
  Context3D& ctx = *s.context;
  ctx.setCulling(TriangleFace::BACK);
  ctx.setDepthTest(true, CompareMode::LESS);
  for (auto _ : state) {
    ctx.clear(0, 0, 0, 1);
    ctx.setProgram(s.program);
    // Offsets count floats within a vertex of six: position at 0, normal at 3.
    ctx.setVertexBufferAt(0, s.vertices, 0, VertexFormat::Float3);
    ctx.setVertexBufferAt(1, s.vertices, 3, VertexFormat::Float3);
    for (int k = 0; k < count; ++k) {
      // Five registers of four floats make the 20 floats of one cube, the same step that
      // constants() writes.
      ctx.setProgramConstantsFromFloats(ProgramType::Vertex, 0, c.data() + static_cast<size_t>(k) * 20, 5);
      ctx.drawTriangles(s.indices);
    }
    ctx.present();
    GLDevice::current()->gl().Finish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same frame in plain OpenGL: own program, vertex array and framebuffer, the context's
// buffers.
void RawGL_Cubes(benchmark::State& state) {
  Scene& s = scene();
  if (!s.context) {
    state.SkipWithError("no OpenGL");
    return;
  }
  int count = static_cast<int>(state.range(0));
  std::vector<float> c = constants(count);
  std::string version = GLDevice::current()->glslVersion();
  // Takes the body of kVertex from its main function on and gives it new declarations, because
  // attribute and varying are gone from newer GLSL. Both benchmarks thus run the same vertex
  // arithmetic, and an edit to the body reaches both; an edit to the declarations must be repeated
  // here.
  std::string vs = version + "in vec4 va0; in vec4 va1; uniform vec4 vc[5]; out vec4 v0;\n" +
                   std::string(kVertex).substr(std::string(kVertex).find("void main"));
  std::string fs = version + "in vec4 v0; out vec4 color; void main() { color = v0; }\n";
  // The context binds its own again afterwards.
  brindle::bench::RawGLFrame frame(*GLDevice::current(), &state, vs, fs, s.vertices->glName(), 24,
                                   s.indices->glName(), SIZE);
  const GLFunctions& gl = frame.gl;
  GLint vc = frame.uniform("vc");
  for (auto _ : state) {
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int k = 0; k < count; ++k) {
      // Uploads the same five vectors as the Context3D loop does, so the amount of data per cube
      // is equal.
      gl.Uniform4fv(vc, 5, c.data() + static_cast<size_t>(k) * 20);
      gl.DrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
    }
    gl.Finish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(Context3D_Cubes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawGL_Cubes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
