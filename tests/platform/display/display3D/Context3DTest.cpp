/*
 * Draws small scenes through Context3D and checks them by reading pixels back, then checks memory
 * accounting and error messages. A Scene owns one context and wraps the upload, draw and read-back
 * steps, while the free functions supply geometry and compare colours. The same core pictures are
 * drawn in GLSL and AGAL, and again on OpenGL ES, and must match exactly. Contexts are made on a
 * GLDevice that outlives them, so the tests that provoke failures also check that no OpenGL error
 * is left on it.
 */
#include "platform/display/display3D/Context3D.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ErrorOf.h"
#include "platform/display/display3D/AGALMiniAssembler.h"
#include "platform/display/display3D/GLDevice.h"

namespace brindle::display3D {
namespace {

using display::BitmapData;
using display::BitmapDataPtr;

// The side of the square target in pixels. The sample points in the tests are chosen for 32 and
// lie well away from the edges of the shapes.
constexpr int SIZE = 32;

// Pass-through programs in both languages: va0 is the position, va1 the colour or the
// texture coordinates.
const char* kColourVertexGLSL = "attribute vec4 va0; attribute vec4 va1; varying vec4 v0;\n"
                                "void main() { gl_Position = va0; v0 = va1; }\n";
const char* kColourFragmentGLSL = "varying vec4 v0; void main() { gl_FragColor = v0; }\n";
const char* kTextureFragmentGLSL = "uniform sampler2D fs0; varying vec4 v0;\n"
                                   "void main() { gl_FragColor = texture2D(fs0, v0.xy); }\n";
const char* kVertexAGAL = "mov op, va0\nmov v0, va1";
const char* kColourFragmentAGAL = "mov oc, v0";
// The sampler flags are part of the AGAL text. They have to agree with the `setSamplerStateAt`
// call in `drawCorePictures`, or the two languages could sample differently.
const char* kTextureFragmentAGAL = "tex oc, v0, fs0 <2d, nearest, clamp, mipnone>";

// A context with a 32x32 back buffer, disposed when the scene goes out of scope. A constructor
// cannot stop the test, so a missing OpenGL is recorded as a failure and `context` stays null. The
// helpers use it unchecked, which is why the tests assert `s.context` first.
struct Scene {
  Context3DPtr context;
  Scene() {
    std::string why;
    context = Context3D::create(&why);
    if (!context) ADD_FAILURE() << "no OpenGL: " << why;
    else context->configureBackBuffer(SIZE, SIZE, 0, true);
  }
  ~Scene() {
    if (context) context->dispose();
  }

  Program3DPtr glsl(const char* vertex, const char* fragment) {
    auto p = context->createProgram();
    p->uploadGLSL(vertex, fragment);
    return p;
  }
  Program3DPtr agal(const char* vertex, const char* fragment) {
    AGALMiniAssembler v, f;
    auto p = context->createProgram();
    p->upload(*v.assemble("vertex", vertex), *f.assemble("fragment", fragment));
    return p;
  }
  // Vertices of (x, y, z, then four values for va1).
  VertexBuffer3DPtr vertices(const std::vector<double>& data) {
    // Seven values make one vertex, so the 28 values of a quad give 4 vertices and the 21 of a
    // triangle give 3.
    int n = static_cast<int>(data.size() / 7);
    auto b = context->createVertexBuffer(n, 7);
    b->uploadFromVector(data, 0, n);
    return b;
  }
  IndexBuffer3DPtr indices(const std::vector<double>& data) {
    auto b = context->createIndexBuffer(static_cast<int>(data.size()));
    b->uploadFromVector(data, 0, static_cast<int>(data.size()));
    return b;
  }
  // Binds the layout that `vertices` uploads: three position values at offset 0 and four more at
  // offset 3. OpenGL fills the missing fourth component of va0 with 1, so positions need no w. The
  // program and buffers stay set on the context after the draw.
  void draw(const Program3DPtr& program, const VertexBuffer3DPtr& vb, const IndexBuffer3DPtr& ib) {
    context->setProgram(program);
    context->setVertexBufferAt(0, vb, 0, VertexFormat::Float3);
    context->setVertexBufferAt(1, vb, 3, VertexFormat::Float4);
    context->drawTriangles(ib);
  }
  // Makes a new bitmap on each call, so a picture kept by a test is not changed by later draws.
  BitmapDataPtr pixels() {
    auto b = std::make_shared<BitmapData>(SIZE, SIZE, false, 0);
    context->drawToBitmapData(b);
    return b;
  }
};

// A quad over the whole target at depth z, of one colour (or with texture coordinates: top
// left 0,0).
std::vector<double> quad(double z, double r, double g, double b, double a) {
  // The corners run clockwise from the top left, in the order that `kQuadIndices` expects: its
  // triangles 0, 1, 2 and 0, 2, 3 share the diagonal and both wind clockwise on screen.
  return {-1, 1, z, r, g, b, a, 1, 1, z, r, g, b, a, 1, -1, z, r, g, b, a, -1, -1, z, r, g, b, a};
}
std::vector<double> texturedQuad() {
  // The last four values of a vertex are u, v, 0, 0. v is 0 at the top, so the first row of a
  // bitmap appears at the top of the target.
  return {-1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1, -1, 0, 1, 1, 0, 0, -1, -1, 0, 0, 1, 0, 0};
}
const std::vector<double> kQuadIndices = {0, 1, 2, 0, 2, 3};
// The top left half of the target, clockwise on screen.
std::vector<double> triangle(double r, double g, double b) {
  return {-1, 1, 0, r, g, b, 1, 1, 1, 0, r, g, b, 1, -1, -1, 0, r, g, b, 1};
}

uint32_t rgb(const BitmapDataPtr& b, int x, int y) { return b->getPixel(x, y); }

// Compares red, green and blue one by one, so a small difference in one channel cannot carry into
// the next. The top byte is ignored.
bool near(uint32_t a, uint32_t b, int tolerance = 2) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

// The core pictures: a triangle, then a textured quad, in GLSL and then in AGAL (four
// pictures in that order), with their pixels checked on the way.
std::vector<BitmapDataPtr> drawCorePictures(Scene& s) {
  auto tri = s.vertices(triangle(1, 0, 0));
  auto triIndices = s.indices({0, 1, 2});
  // Top left red, top right green, bottom left blue, bottom right white.
  auto bitmap = std::make_shared<BitmapData>(2, 2, false, 0);
  bitmap->setPixel(0, 0, 0xFF0000);
  bitmap->setPixel(1, 0, 0x00FF00);
  bitmap->setPixel(0, 1, 0x0000FF);
  bitmap->setPixel(1, 1, 0xFFFFFF);
  auto texture = s.context->createTexture(2, 2);
  texture->uploadFromBitmapData(bitmap);
  auto textured = s.vertices(texturedQuad());
  auto quadIndices = s.indices(kQuadIndices);

  // Filled as GLSL triangle, GLSL quad, AGAL triangle, AGAL quad, so entries i and i + 2 show the
  // same picture.
  std::vector<BitmapDataPtr> results;
  for (bool agal : {false, true}) {
    SCOPED_TRACE(agal ? "AGAL" : "GLSL");
    auto colour = agal ? s.agal(kVertexAGAL, kColourFragmentAGAL) : s.glsl(kColourVertexGLSL, kColourFragmentGLSL);
    s.context->clear(0, 0, 1, 1);
    s.draw(colour, tri, triIndices);
    auto a = s.pixels();
    // The slanted edge runs from the top right to the bottom left corner, about where x + y is 32:
    // 3 + 3 is inside and 28 + 28 is outside.
    EXPECT_EQ(rgb(a, 3, 3), 0xFF0000u);    // inside, top left
    EXPECT_EQ(rgb(a, 28, 28), 0x0000FFu);  // outside: the clear colour
    results.push_back(a);

    auto sampled = agal ? s.agal(kVertexAGAL, kTextureFragmentAGAL) : s.glsl(kColourVertexGLSL, kTextureFragmentGLSL);
    s.context->setSamplerStateAt(0, WrapMode::Clamp, TextureFilter::Nearest, MipFilter::None);
    s.context->setTextureAt(0, texture);
    s.context->clear(0, 0, 0, 1);
    s.draw(sampled, textured, quadIndices);
    auto b = s.pixels();
    // Each of the four texels covers 16x16 pixels. With nearest filtering a sample inside such a
    // block is the pure texel colour, so exact comparison works.
    EXPECT_EQ(rgb(b, 4, 4), 0xFF0000u);
    EXPECT_EQ(rgb(b, 27, 4), 0x00FF00u);
    EXPECT_EQ(rgb(b, 4, 27), 0x0000FFu);
    EXPECT_EQ(rgb(b, 27, 27), 0xFFFFFFu);
    results.push_back(b);
    // Empties the slot, so the next turn and the caller do not inherit the texture.
    s.context->setTextureAt(0, nullptr);
  }
  return results;
}

// Takes no tolerance. The assertion returns from this function at the first differing pixel, so a
// wrong picture gives one message instead of up to 1024; the calling test goes on.
void expectSamePixels(const BitmapDataPtr& a, const BitmapDataPtr& b, const std::string& what) {
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      ASSERT_EQ(rgb(a, x, y), rgb(b, x, y)) << what << " at " << x << "," << y;
    }
  }
}

TEST(Context3D, TriangleAndTexturedQuadGiveTheSamePixelsInGlslAndAgal) {
  Scene s;
  ASSERT_TRUE(s.context);
  auto results = drawCorePictures(s);
  ASSERT_EQ(results.size(), 4u);
  for (size_t i = 0; i < 2; ++i) expectSamePixels(results[i], results[i + 2], "picture " + std::to_string(i));
}

// Ending the device unloads Mesa's driver, after which LeakSanitizer can no longer tell its
// allocations (which the sanitizer build ignores by library name) from ours: the driver's
// libraries are pinned in memory first.
void pinMesaLibraries() {
  dl_iterate_phdr([](dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium") || std::strstr(name, "libLLVM"))) {
      // RTLD_NOLOAD finds only a library that is already loaded, and RTLD_NODELETE then keeps it
      // mapped even after its last close. The returned handle is not needed.
      dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    // Zero tells `dl_iterate_phdr` to go on to the next library.
    return 0;
  }, nullptr);
}

// BRINDLE_GL=es makes the device on OpenGL ES 3.0 only, as on a machine that has nothing else:
// the same programs, GLSL and AGAL alike, give the same pixels there.
TEST(Context3D, OpenGLESGivesTheSamePixelsAsDesktopOpenGL) {
  std::vector<BitmapDataPtr> desktop;
  {
    // The inner scope disposes this context before the device under it is shut down. The bitmaps
    // in `desktop` outlive it for the comparison.
    Scene s;
    ASSERT_TRUE(s.context);
    if (GLDevice::current()->isES()) GTEST_SKIP() << "no desktop OpenGL to compare with";
    desktop = drawCorePictures(s);
  }
  pinMesaLibraries();
  GLDevice::shutdown();
  ::setenv("BRINDLE_GL", "es", 1);
  // Puts the default device back however the test ends, since a skip or a failed assertion returns
  // early. It is declared before `context` and `s`, so it is destroyed after them and shuts the
  // device down only once their contexts are gone.
  struct Restore {
    ~Restore() {
      pinMesaLibraries();
      GLDevice::shutdown();
      ::unsetenv("BRINDLE_GL");
    }
  } restore;
  std::string why;
  // A trial context, because a Scene would report missing OpenGL ES as a failure where this test
  // should be skipped. It is released before the real scene is made.
  auto context = Context3D::create(&why);
  if (!context) GTEST_SKIP() << "no OpenGL ES here: " << why;
  context->dispose();
  context.reset();
  ASSERT_TRUE(GLDevice::current()->isES()) << GLDevice::current()->version();
  EXPECT_NE(GLDevice::current()->version().find("OpenGL ES 3"), std::string::npos) << GLDevice::current()->version();
  Scene s;
  ASSERT_TRUE(s.context);
  auto es = drawCorePictures(s);
  ASSERT_EQ(es.size(), desktop.size());
  for (size_t i = 0; i < es.size(); ++i) expectSamePixels(desktop[i], es[i], "picture " + std::to_string(i));
  // A shader that ES does not take (it converts no int to float) is an error with the driver's
  // log, and leaves nothing behind.
  std::string got = errorOf([&] { s.glsl(kColourVertexGLSL, "void main() { float f = 1; gl_FragColor = vec4(f); }"); });
  // `rfind` with position 0 is a prefix test: the driver's own log follows and differs between
  // drivers.
  EXPECT_EQ(got.rfind("The fragment shader does not compile: ", 0), 0u) << got;
  EXPECT_FALSE(GLDevice::current()->drain());
}

// Two programs read the same fragment register; each must see the value set last before
// its draw, whether it changed since that program's last draw, was written again unchanged,
// or changed and went back.
TEST(Context3D, EveryProgramSeesTheConstantsSetBeforeItsDraw) {
  Scene s;
  ASSERT_TRUE(s.context);
  const char* fragment =
      "uniform vec4 fc[1]; varying vec4 v0; void main() { gl_FragColor = fc[0]; }\n";
  // Shows the same register with red and blue exchanged, so a pixel tells both which program ran
  // and which value it saw: red comes out as 0x0000FF here.
  const char* swapped =
      "uniform vec4 fc[1]; varying vec4 v0; void main() { gl_FragColor = fc[0].bgra; }\n";
  auto plain = s.glsl(kColourVertexGLSL, fragment), swap = s.glsl(kColourVertexGLSL, swapped);
  auto quadVertices = s.vertices(quad(0, 0, 0, 0, 1));
  auto quadIndices = s.indices(kQuadIndices);
  const std::vector<double> red = {1, 0, 0, 1}, blue = {0, 0, 1, 1};
  // The writes are made in order, then one program draws. In step 4 red and then blue are written,
  // and the plain program, which last drew with blue, must still show blue. In step 6 nothing is
  // written, yet the plain program must show the red that was set before the other program's draw
  // in step 5.
  struct Step {
    std::vector<std::vector<double>> writes;
    bool swapped;
    uint32_t expected;
  } steps[] = {
      {{red}, false, 0xFF0000}, {{}, true, 0x0000FF},           {{blue}, false, 0x0000FF},
      {{blue}, true, 0xFF0000}, {{red, blue}, false, 0x0000FF}, {{blue, red}, true, 0x0000FF},
      {{}, false, 0xFF0000},
  };
  int n = 0;
  for (const Step& step : steps) {
    for (const auto& w : step.writes)
      s.context->setProgramConstantsFromVector(ProgramType::Fragment, 0, w);
    s.context->clear(0, 0, 0, 1);
    s.draw(step.swapped ? swap : plain, quadVertices, quadIndices);
    EXPECT_EQ(rgb(s.pixels(), 16, 16), step.expected) << "step " << n;
    ++n;
  }
}

TEST(Context3D, DepthCullingAndBlending) {
  Scene s;
  ASSERT_TRUE(s.context);
  auto program = s.glsl(kColourVertexGLSL, kColourFragmentGLSL);
  auto quadIndices = s.indices(kQuadIndices);
  auto nearGreen = s.vertices(quad(-0.5, 0, 1, 0, 1));
  auto farRed = s.vertices(quad(0.5, 1, 0, 0, 1));

  struct DepthCase {
    int compare;
    uint32_t expected;
  };
  // Green at depth -0.5 is drawn first and is nearer than red at 0.5. Red then fails LESS, so
  // green stays, but it passes GREATER and ALWAYS and covers the green.
  for (DepthCase c : {DepthCase{CompareMode::LESS, 0x00FF00}, DepthCase{CompareMode::GREATER, 0xFF0000},
                      DepthCase{CompareMode::ALWAYS, 0xFF0000}}) {
    s.context->setDepthTest(true, CompareMode::LESS);
    s.context->clear(0, 0, 0, 1);
    s.draw(program, nearGreen, quadIndices);
    s.context->setDepthTest(true, c.compare);
    s.draw(program, farRed, quadIndices);
    EXPECT_EQ(rgb(s.pixels(), 16, 16), c.expected) << "compare mode " << c.compare;
  }
  // Depth testing ends here, so the culling and blending results below depend on their own
  // settings alone.
  s.context->setDepthTest(false, CompareMode::ALWAYS);

  auto tri = s.vertices(triangle(1, 1, 1));
  // The same three corners in two orders. Swapping the last two indices reverses the winding, so
  // the shape stays the same and only its facing changes.
  auto clockwise = s.indices({0, 1, 2}), counterClockwise = s.indices({0, 2, 1});
  struct CullCase {
    int face;
    bool clockwiseDrawn, counterClockwiseDrawn;
  };
  // Clockwise on screen counts as the front: culling BACK keeps the clockwise triangle and culling
  // FRONT keeps the other.
  for (CullCase c : {CullCase{TriangleFace::NONE, true, true}, CullCase{TriangleFace::BACK, true, false},
                     CullCase{TriangleFace::FRONT, false, true}, CullCase{TriangleFace::FRONT_AND_BACK, false, false}}) {
    s.context->setCulling(c.face);
    for (bool cw : {true, false}) {
      s.context->clear(0, 0, 0, 1);
      s.draw(program, tri, cw ? clockwise : counterClockwise);
      bool drawn = rgb(s.pixels(), 3, 3) == 0xFFFFFFu;
      EXPECT_EQ(drawn, cw ? c.clockwiseDrawn : c.counterClockwiseDrawn) << "face " << c.face << (cw ? " cw" : " ccw");
    }
  }
  s.context->setCulling(TriangleFace::NONE);

  struct BlendCase {
    int source, destination;
    uint32_t expected;
  };
  auto halfRed = s.vertices(quad(0, 1, 0, 0, 0.5));
  // Red with alpha 0.5 goes over opaque blue. Factors 1 and 0 replace the blue, and 1 and 1 add up
  // to magenta. The second case keeps half of each: 0.5 * 255 is 127.5, which may round to 0x7F or
  // 0x80, so the comparison allows a small difference.
  for (BlendCase c : {BlendCase{1, 0, 0xFF0000}, BlendCase{0x302, 0x303, 0x80007F}, BlendCase{1, 1, 0xFF00FF},
                      BlendCase{0x306, 0, 0x000000}}) {
    s.context->setBlendFactors(c.source, c.destination);
    s.context->clear(0, 0, 1, 1);
    s.draw(program, halfRed, quadIndices);
    uint32_t got = rgb(s.pixels(), 16, 16);
    EXPECT_TRUE(near(got, c.expected)) << std::hex << c.source << "/" << c.destination << ": " << got;
  }
}

TEST(Context3D, RenderToTextureThenToTheBackBuffer) {
  Scene s;
  ASSERT_TRUE(s.context);
  auto target = s.context->createTexture(SIZE, SIZE, TextureFormat::Bgra, true);
  auto colour = s.agal(kVertexAGAL, kColourFragmentAGAL);
  auto sampled = s.agal(kVertexAGAL, kTextureFragmentAGAL);
  s.context->setRenderToTexture(target, true);
  s.context->clear(0, 1, 0, 1);
  s.draw(colour, s.vertices(triangle(1, 0, 0)), s.indices({0, 1, 2}));
  // Drawing has to leave the texture before it is sampled, because OpenGL does not define reading
  // a texture that is also the current target.
  s.context->setRenderToBackBuffer();
  // Black occurs nowhere in the texture, so the red and green checked below must have come through
  // it.
  s.context->clear(0, 0, 0, 1);
  s.context->setTextureAt(0, target);
  s.draw(sampled, s.vertices(texturedQuad()), s.indices(kQuadIndices));
  auto b = s.pixels();
  EXPECT_EQ(rgb(b, 3, 3), 0xFF0000u);
  EXPECT_EQ(rgb(b, 28, 28), 0x00FF00u);
  s.context->present();
  // Only `present` counts a frame; the clears, draws and the change of target before it do not.
  EXPECT_EQ(s.context->presentedFrames(), 1u);
}

TEST(Context3D, DisposeFreesEverythingAndLaterUseIsAnError) {
  // The total covers other contexts too, so the test compares against this starting value and not
  // against zero.
  int64_t before = Context3D::totalGpuMemory();
  // These two references outlive the scene. They show that disposing a context also disposes
  // resources that are still held elsewhere.
  Context3DPtr context;
  VertexBuffer3DPtr buffer;
  {
    Scene s;
    ASSERT_TRUE(s.context);
    buffer = s.context->createVertexBuffer(100, 8);
    auto texture = s.context->createCubeTexture(16);
    auto rect = s.context->createRectangleTexture(30, 10);
    s.context->createIndexBuffer(300);  // dropped at once: freed with its last reference
    s.glsl(kColourVertexGLSL, kColourFragmentGLSL);
    EXPECT_EQ(s.context->gpuMemory(), Context3D::totalGpuMemory() - before);
    // A lower bound of 18736 bytes: 8192 for the back buffer at 8 bytes a pixel, 3200 for 100
    // vertices of 8 floats, 6144 for six cube faces and 1200 for the rectangle.
    EXPECT_GE(s.context->gpuMemory(), SIZE * SIZE * 8 + 100 * 8 * 4 + 6 * 16 * 16 * 4 + 30 * 10 * 4);
    rect->dispose();
    // Disposing twice must not subtract the memory twice, or the total checked after the scene
    // would fall below `before`.
    rect->dispose();
    context = s.context;
  }  // the scene disposes the context
  EXPECT_EQ(Context3D::totalGpuMemory(), before);
  EXPECT_TRUE(buffer->disposed());
  // Eight values are one whole vertex of this buffer, so the upload is valid in itself and only
  // the disposal can be the reason for the error.
  EXPECT_EQ(errorOf([&] { buffer->uploadFromVector(std::vector<double>(8, 0), 0, 1); }),
            "VertexBuffer3D.uploadFromVector: the VertexBuffer3D has been disposed");
  EXPECT_EQ(errorOf([&] { context->clear(); }), "clear: Context3D has been disposed");
  context->dispose();  // a second time does nothing
}

TEST(Context3D, BadInputRaisesAClearErrorAndLeavesNoGLError) {
  Scene s;
  ASSERT_TRUE(s.context);
  auto& c = *s.context;
  // Room for 3 vertices of 2 values, which is 6 values or 24 bytes, and for 3 indices. The limits
  // quoted in the messages below follow from these sizes.
  auto vb = c.createVertexBuffer(3, 2);
  auto ib = c.createIndexBuffer(3);
  auto program = s.glsl(kColourVertexGLSL, kColourFragmentGLSL);
  AGALMiniAssembler assembler;
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string message;  // the start of the message
  };
  // The cases run in order on one context and build on each other. Drawing without a program has
  // to come before the first `setProgram`, and later draws use the program, buffers and indices
  // that earlier cases left behind. Take care when moving or inserting one.
  const std::vector<Case> cases = {
      {"GLSL that does not compile", [&] { s.glsl(kColourVertexGLSL, "void main() { gl_FragColor = nope; }"); },
       "The fragment shader does not compile: "},
      {"GLSL stages that do not link", [&] {
         // Each stage compiles alone. Only linking can notice that x is a vec3 in one and a vec4
         // in the other.
         s.glsl("varying vec3 x; void main() { x = vec3(1.0); gl_Position = vec4(0.0); }",
                "varying vec4 x; void main() { gl_FragColor = x; }");
       }, "The program does not link: "},
      {"unknown AGAL opcode", [&] { assembler.assemble("vertex", "mov op, va0\nfoo vt0, va0"); },
       "AGAL vertex line 2: unknown opcode foo"},
      {"AGAL operand count", [&] { assembler.assemble("vertex", "mov op"); }, "AGAL vertex line 1: mov takes 2 operands, 1 given"},
      {"AGAL write to an input", [&] { assembler.assemble("vertex", "mov va0, vc0"); }, "AGAL vertex line 1: va0 cannot be written"},
      {"AGAL register past its limit", [&] { assembler.assemble("fragment", "mov oc, fc28"); },
       "AGAL fragment line 1: fc28 is past the 28 registers of its kind"},
      {"AGAL sampler in a vertex program", [&] { assembler.assemble("vertex", "tex op, va0, fs0 <2d>"); },
       "AGAL vertex line 1: tex is for fragment programs only"},
      {"AGAL sampler flag", [&] { assembler.assemble("fragment", "tex oc, v0, fs0 <2d, shiny>"); },
       "AGAL fragment line 1: unknown sampler flag shiny"},
      {"bytecode that is not AGAL", [&] {
         auto p = c.createProgram();
         p->upload(Bytes(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), Bytes(std::vector<uint8_t>{}));
       }, "AGAL vertex program: not AGAL bytecode"},
      {"AGAL stages swapped", [&] {
         AGALMiniAssembler v, f;
         c.createProgram()->upload(*f.assemble("fragment", "mov oc, v0"), *v.assemble("vertex", "mov op, va0"));
       }, "AGAL vertex program: the bytecode is of a fragment program"},
      {"vertex upload past the end", [&] { vb->uploadFromVector({1, 2, 3, 4, 5, 6}, 2, 3); },
       "VertexBuffer3D.uploadFromVector: vertices 2 to 4 are outside the buffer's 3"},
      {"vertex upload with too few values", [&] { vb->uploadFromVector({1, 2, 3}, 0, 3); },
       "VertexBuffer3D.uploadFromVector: 3 vertices need 6 values, the vector holds 3"},
      {"vertex bytes past the end", [&] { vb->uploadFromByteArray(Bytes(std::vector<uint8_t>(20)), 0, 0, 3); },
       "VertexBuffer3D.uploadFromByteArray: 3 vertices need 24 bytes from offset 0, the byte array holds 20"},
      {"index upload past the end", [&] { ib->uploadFromVector({0, 1, 2}, 1, 3); },
       "IndexBuffer3D.uploadFromVector: indices 1 to 3 are outside the buffer's 3"},
      {"index out of 16 bits", [&] { ib->uploadFromVector({0, 1, 70000}, 0, 3); },
       "IndexBuffer3D.uploadFromVector: index 2 is not a whole number in 0..65535"},
      {"draw without a program", [&] { c.drawTriangles(ib); }, "drawTriangles: no program is set (setProgram)"},
      {"draw with an input unset", [&] {
         c.setProgram(program);
         c.setVertexBufferAt(0, vb, 0, VertexFormat::Float2);
         c.setVertexBufferAt(1, nullptr);
         c.drawTriangles(ib);
       }, "drawTriangles: the program reads va1, which has no vertex buffer (setVertexBufferAt)"},
      {"attribute past the vertex", [&] { c.setVertexBufferAt(1, vb, 1, VertexFormat::Float2); },
       "setVertexBufferAt: offset 1 with 2 values is past the 2 values of a vertex"},
      {"index past the vertices", [&] {
         // Index 5 fits in 16 bits, so the upload accepts it. It can be judged only at the draw,
         // when the vertex buffers being read are known.
         ib->uploadFromVector({0, 1, 5}, 0, 3);
         c.setVertexBufferAt(1, vb, 0, VertexFormat::Float2);
         c.drawTriangles(ib);
       }, "drawTriangles: index 5 is past the 3 vertices of the buffers read"},
      {"too many triangles", [&] { c.drawTriangles(ib, 0, 2); },
       "drawTriangles: 2 triangles from index 0 are past the buffer's 3 indices"},
      {"texture larger than the driver takes", [&] { c.createTexture(1 << 20, 4); }, "createTexture: a texture of 1048576x4 is not possible"},
      {"bitmap of the wrong size", [&] { c.createTexture(4, 4)->uploadFromBitmapData(std::make_shared<BitmapData>(2, 2)); },
       "Texture.uploadFromBitmapData: the bitmap is 2x2, mip level 0 is 4x4"},
      {"mip level past the chain", [&] { c.createTexture(4, 4)->uploadFromBitmapData(std::make_shared<BitmapData>(1, 1), 3); },
       "Texture.uploadFromBitmapData: mip level 3 is outside 0..2"},
      {"a cube sampled as 2D", [&] {
         // Valid indices replace the 5 left by the earlier case. Otherwise the draw could be
         // refused for its index instead of its sampler.
         ib->uploadFromVector({0, 1, 2}, 0, 3);
         auto sampled = s.glsl(kColourVertexGLSL, kTextureFragmentGLSL);
         c.setProgram(sampled);
         c.setTextureAt(0, c.createCubeTexture(4));
         c.drawTriangles(ib);
       }, "drawTriangles: sampler fs0 reads a 2D texture, the texture set there is a cube"},
      {"constants past the registers", [&] {
         // Eight values fill two registers of four, so starting at 63 the write would reach 64,
         // one past the last.
         c.setProgramConstantsFromVector(ProgramType::Fragment, 63, std::vector<double>(8, 0));
       }, "setProgramConstants: registers fc63 to fc64 are outside 0..63"},
      {"back buffer too large", [&] { c.configureBackBuffer(1 << 20, 8, 0); }, "configureBackBuffer: a back buffer of 1048576x8 is not possible"},
      {"unknown blend factor", [&] { c.setBlendFactors(0x302, 7); }, "setBlendFactors: unknown blend factor 7"},
  };
  for (const Case& k : cases) {
    std::string got = errorOf(k.run);
    // Compares only the start, since shader and link messages go on with the driver's log.
    EXPECT_EQ(got.substr(0, k.message.size()), k.message) << k.what << ": " << got;
    EXPECT_FALSE(GLDevice::current()->drain()) << k.what << " left an OpenGL error";
  }
  // The context still draws after all that.
  c.setTextureAt(0, nullptr);
  // Sets the texture slot, blending and back buffer explicitly, because the cases above changed or
  // tried to change them. Green inside the triangle then shows that the context is still usable.
  c.setBlendFactors(1, 0);
  c.configureBackBuffer(SIZE, SIZE, 0);
  c.clear(1, 0, 0, 1);
  s.draw(s.glsl(kColourVertexGLSL, kColourFragmentGLSL), s.vertices(triangle(0, 1, 0)), s.indices({0, 1, 2}));
  EXPECT_EQ(rgb(s.pixels(), 3, 3), 0x00FF00u);
}

// A texture within the size limits that the driver still refuses (llvmpipe takes no cube map of
// six gigabytes): a clear error, nothing counted, no OpenGL error left, and the context draws on.
TEST(Context3D, ATextureTheDriverRefusesIsAClearError) {
  Scene s;
  ASSERT_TRUE(s.context);
  GLDevice& device = *GLDevice::current();
  if (device.renderer().find("llvmpipe") == std::string::npos) GTEST_SKIP() << "only llvmpipe is known to refuse it";
  // Exactly the largest side the device reports, so the size check lets it through and the refusal
  // comes from the driver. With a side of 16384, for example, six faces at 4 bytes a pixel take 6
  // GiB.
  int side = device.maxCubeMapSize();
  int64_t before = s.context->gpuMemory();
  std::string got = errorOf([&] { s.context->createCubeTexture(side, TextureFormat::Bgra, false); });
  std::string side2 = std::to_string(side);
  EXPECT_EQ(got, "createCubeTexture: the driver refuses a texture of " + side2 + "x" + side2);
  EXPECT_FALSE(device.drain());
  // A refused texture must not stay in the count, or the context would report memory that it does
  // not hold.
  EXPECT_EQ(s.context->gpuMemory(), before);
  s.context->clear(1, 0, 0, 1);
  s.draw(s.glsl(kColourVertexGLSL, kColourFragmentGLSL), s.vertices(triangle(0, 1, 0)), s.indices({0, 1, 2}));
  EXPECT_EQ(rgb(s.pixels(), 3, 3), 0x00FF00u);
}

}  // namespace
}  // namespace brindle::display3D
