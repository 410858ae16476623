/*
 * Draws a view's scene into a 3D context. `render` collects and sorts the meshes, then draws the
 * background, opaque items, sky and blended items in that order. `drawItem` picks a shader variant
 * from the material and its lights and sends only what differs from the item before, going by the
 * `current...` fields, which must match the state of the context. Geometry and textures carry
 * their own GPU copies, which the `upload` methods remake when the content's version or the
 * context changes. `vertex_` and `fragment_` hold the register values between uploads.
 */
#include "platform/engine3d/DefaultRenderer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/display3D/CubeTexture.h"
#include "platform/display/display3D/IndexBuffer3D.h"
#include "platform/display/display3D/Program3D.h"
#include "platform/display/display3D/Texture.h"
#include "platform/display/display3D/VertexBuffer3D.h"
#include "platform/engine3d/BitmapCubeTexture.h"
#include "platform/engine3d/BitmapTexture.h"
#include "platform/engine3d/DirectionalLight.h"
#include "platform/engine3d/LightProbe.h"
#include "platform/engine3d/ParticleAnimator.h"
#include "platform/engine3d/ParticleGeometry.h"
#include "platform/engine3d/PointLight.h"
#include "platform/engine3d/TextureMaterial.h"
#include "platform/engine3d/View3D.h"

namespace brindle::engine3d {

namespace CompareMode = display3D::CompareMode;
using display3D::ProgramType;
namespace TriangleFace = display3D::TriangleFace;
using display3D::VertexFormat;

namespace {

constexpr int kGlZero = 0, kGlOne = 1, kGlSrcAlpha = 0x302, kGlOneMinusSrcAlpha = 0x303, kGlDstColor = 0x306,
              kGlOneMinusSrcColor = 0x301;

// Vertex registers: 0-3 view-projection, 4-7 model, 8-10 normal matrix.
// Fragment registers: 0 colour and alpha; 1 ambient colour and gloss; 2 specular colour and
// both-sides flag; 3 (point lights, directional lights, lit, alpha threshold); 4 ambient light
// of the lights and probes, environment map strength; 5 camera position; from 6: per point
// light (position, diffuse colour and radius, specular colour and fall-off), then per
// directional light (direction, diffuse colour, specular colour).
constexpr int kPointBase = 6;
// Directional lights start past the room for all point lights, however many are in use, so their
// registers are the same in every variant.
constexpr int kDirectionalBase = kPointBase + 3 * DefaultRenderer::kMaxPointLights;
constexpr int kFragmentRegisters = kDirectionalBase + 3 * DefaultRenderer::kMaxDirectionalLights;

// The particle variant passes two more vertex values, a colour factor and a colour offset, on to
// the fragment shader. They must match the inputs `fragmentSource` declares for the same flag, or
// the program won't link.
std::string vertexSource(int flags) {
  std::string s;
  if (flags & 4) s += "#define PARTICLES\n";
  s += R"(
in vec3 va0;
in vec3 va1;
in vec2 va2;
#ifdef PARTICLES
in vec4 va3;
in vec4 va4;
out vec4 vMul;
out vec4 vOff;
#endif
uniform vec4 vc[11];
out vec3 vPos;
out vec3 vNormal;
out vec2 vUv;
void main() {
  mat4 viewProjection = mat4(vc[0], vc[1], vc[2], vc[3]);
  mat4 model = mat4(vc[4], vc[5], vc[6], vc[7]);
  mat3 normalMatrix = mat3(vc[8].xyz, vc[9].xyz, vc[10].xyz);
  vec4 world = model * vec4(va0, 1.0);
  vPos = world.xyz;
  vNormal = normalMatrix * va1;
  vUv = va2;
#ifdef PARTICLES
  vMul = va3;
  vOff = va4;
#endif
  gl_Position = viewProjection * world;
}
)";
  return s;
}

// Bits of a program variant past the material kind: the lighting is compiled in, so that the
// light loops have constant bounds and a surface without an alpha threshold has no discard
// (which would keep the rasterizer from testing depth before shading).
constexpr int kAlphaTest = 1 << 5, kLit = 1 << 6, kPointShift = 7, kDirectionalShift = 10;

// Turns the flags into defines in front of one shared shader body. A textured surface lit by 2
// point lights and 1 directional light has flags 1 + 64 + 256 + 1024 = 1345; shifting by 7 and
// masking gives 2 back, and shifting by 10 gives 1. Each count has three bits, so a limit above 7
// lights would spill into the neighbouring bits.
std::string fragmentSource(int flags) {
  std::string s = "precision highp float;\n";
  if (flags & 1) s += "#define TEXTURED\n";
  if (flags & 2) s += "#define ENVMAP\n";
  if (flags & 4) s += "#define PARTICLES\n";
  if (flags & kAlphaTest) s += "#define ALPHA_TEST\n";
  if (flags & kLit) s += "#define LIT\n";
  s += "#define POINTS " + std::to_string(flags >> kPointShift & 7) + "\n";
  s += "#define DIRS " + std::to_string(flags >> kDirectionalShift & 7) + "\n";
  s += "#define POINT_BASE " + std::to_string(kPointBase) + "\n";
  s += "#define DIR_BASE " + std::to_string(kDirectionalBase) + "\n";
  s += "#define REGISTERS " + std::to_string(kFragmentRegisters) + "\n";
  // Particle colours are applied before the alpha test, so fading particles can be discarded by
  // it. A point light has full strength up to its radius and none from its fall-off distance on:
  // with 100 and 300, a surface 200 away gets half. For both-sided materials the normal is turned
  // towards the eye, so that back faces are lit too. Without LIT the base colour is used as it is.
  s += R"(
in vec3 vPos;
in vec3 vNormal;
in vec2 vUv;
#ifdef PARTICLES
in vec4 vMul;
in vec4 vOff;
#endif
uniform vec4 fc[REGISTERS];
#ifdef TEXTURED
uniform sampler2D fs0;
#endif
#ifdef ENVMAP
uniform samplerCube fs1;
#endif
out vec4 fragColor;
void main() {
  vec4 base = fc[0];
#ifdef TEXTURED
  base *= texture(fs0, vUv);
#endif
#ifdef PARTICLES
  base = base * vMul + vOff;
#endif
#ifdef ALPHA_TEST
  if (base.a < fc[3].w) discard;
#endif
  vec3 n = normalize(vNormal);
  vec3 toEye = normalize(fc[5].xyz - vPos);
  if (fc[2].w > 0.5 && dot(n, toEye) < 0.0) n = -n;
  vec3 color = base.rgb;
#ifdef LIT
  {
    vec3 diffuse = vec3(0.0);
    vec3 specular = vec3(0.0);
    for (int i = 0; i < POINTS; ++i) {
      vec3 l = fc[POINT_BASE + i * 3].xyz - vPos;
      float d = length(l);
      l /= max(d, 1e-6);
      float radius = fc[POINT_BASE + i * 3 + 1].w;
      float fallOff = fc[POINT_BASE + i * 3 + 2].w;
      float strength = clamp((fallOff - d) / max(fallOff - radius, 1e-6), 0.0, 1.0);
      diffuse += fc[POINT_BASE + i * 3 + 1].rgb * max(dot(n, l), 0.0) * strength;
      vec3 h = normalize(l + toEye);
      specular += fc[POINT_BASE + i * 3 + 2].rgb * pow(max(dot(n, h), 0.0), fc[1].w) * strength;
    }
    for (int i = 0; i < DIRS; ++i) {
      vec3 l = -fc[DIR_BASE + i * 3].xyz;
      diffuse += fc[DIR_BASE + i * 3 + 1].rgb * max(dot(n, l), 0.0);
      vec3 h = normalize(l + toEye);
      specular += fc[DIR_BASE + i * 3 + 2].rgb * pow(max(dot(n, h), 0.0), fc[1].w);
    }
    color = base.rgb * (fc[1].rgb * fc[4].rgb + diffuse) + fc[2].rgb * specular;
  }
#endif
#ifdef ENVMAP
  vec3 r = reflect(-toEye, n);
  color = mix(color, texture(fs1, r).rgb, fc[4].w);
#endif
  fragColor = vec4(color, base.a);
}
)";
  return s;
}

// Writing w as z makes the depth after division 1, the far plane, so that whatever the scene has
// drawn stays in front.
const char* kSkyVertex = R"(
in vec3 va0;
uniform vec4 vc[4];
out vec3 vDir;
void main() {
  vDir = va0;
  vec4 p = mat4(vc[0], vc[1], vc[2], vc[3]) * vec4(va0, 1.0);
  gl_Position = p.xyww;
}
)";
const char* kSkyFragment = R"(
precision highp float;
in vec3 vDir;
uniform samplerCube fs0;
out vec4 fragColor;
void main() { fragColor = vec4(texture(fs0, vDir).rgb, 1.0); }
)";
// Positions are already in clip space. v is flipped, so that y = 1, the top of the view, reads the
// texture at v = 0.
const char* kBackgroundVertex = R"(
in vec2 va0;
out vec2 vUv;
void main() {
  vUv = vec2(va0.x * 0.5 + 0.5, 0.5 - va0.y * 0.5);
  gl_Position = vec4(va0, 1.0, 1.0);
}
)";
const char* kBackgroundFragment = R"(
precision highp float;
in vec2 vUv;
uniform sampler2D fs0;
out vec4 fragColor;
void main() { fragColor = texture(fs0, vUv); }
)";

// Splits a 0xRRGGBB colour into three floats and scales them: 0xFF8000 at 0.5 gives 0.5, about
// 0.251 and 0. Results aren't clamped, so a scale above 1 can exceed 1.
void rgb(float* out, uint32_t color, double scale) {
  out[0] = static_cast<float>(((color >> 16) & 0xFF) / 255.0 * scale);
  out[1] = static_cast<float>(((color >> 8) & 0xFF) / 255.0 * scale);
  out[2] = static_cast<float>((color & 0xFF) / 255.0 * scale);
}

// Keeps the order of `raw`, which the shaders read as four columns, one per register.
void columns(float* out, const Matrix3D& m) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m.raw[i]);
}

// The weak pointer guards against a new context that happens to get the address of a destroyed
// one: an expired pointer locks to null and matches nothing.
bool sameContext(const std::weak_ptr<Object>& held, display3D::Context3D& context) {
  auto p = held.lock();
  return p.get() == &context && !context.disposed;
}

}  // namespace

const ClassInfo& DefaultRenderer::staticClassInfo() {
  using R = DefaultRenderer;
  static const ClassInfo info = ClassBuilder<R>("brindle.engine3d.DefaultRenderer")
      .base<display::EventDispatcher>()
      .constructor<>()
      .method("queueSnapshot", &R::queueSnapshot)
      .method("dispose", &R::dispose)
      .property("drawCalls", &R::drawCalls)
      .property("numTriangles", [](R& r) { return r.collector().numTriangles; })
      .build();
  return info;
}

DefaultRenderer::DefaultRenderer() : collector_(std::make_shared<EntityCollector>()) {}

DefaultRenderer::~DefaultRenderer() = default;

// Lets go of the renderer's own GPU objects and of a snapshot still waiting. Copies held by
// geometries and textures are not touched. With `context_` empty, a later `render` takes its
// context as new and builds everything again.
void DefaultRenderer::dispose() {
  programs_.clear();
  skyVertices_.reset(), quadVertices_.reset(), skyIndices_.reset(), quadIndices_.reset();
  context_.reset();
  snapshot_.reset();
  collector_->clear();
}

// Returns the GPU copy kept on the geometry itself, so that meshes and renderers sharing the
// geometry can share it. It is made again when the context or the version differs or the buffers
// are gone. The reference points into an object owned by `sub`.
GpuGeometry& DefaultRenderer::upload(SubGeometry& sub, display3D::Context3D& context) {
  if (!sub.gpu) sub.gpu = std::make_shared<GpuGeometry>();
  GpuGeometry& g = *sub.gpu;
  bool valid = sameContext(g.context, context) && g.version == sub.version() && !g.chunks.empty() &&
               !g.chunks.front().vertices->disposed();
  if (valid) return g;
  g.chunks.clear();
  // The particle buffer belongs to the old context or the old vertex count, so it goes along with
  // the chunks.
  g.dynamicVertices.reset();
  g.context = context.weak_from_this();
  g.version = sub.version();
  const std::vector<float>& data = sub.interleaved();
  const std::vector<uint32_t>& indices = sub.indices();
  int vertices = sub.numVertices();
  // Nothing to draw: with no chunks the draw loops do nothing, and the next call looks again.
  if (vertices == 0 || indices.empty()) return g;
  // 16-bit indices reach 65535, so 65536 vertices still fit in one buffer. A vertex is 8 floats:
  // position, normal and texture coordinates.
  if (vertices <= 65536) {
    GpuGeometry::Chunk chunk;
    chunk.vertices = context.createVertexBuffer(vertices, 8);
    chunk.vertices->uploadFromFloats(data.data(), 0, vertices);
    std::vector<uint16_t> small(indices.begin(), indices.end());
    chunk.indices = context.createIndexBuffer(static_cast<int>(small.size()));
    chunk.indices->uploadFromIndices(small.data(), 0, static_cast<int>(small.size()));
    chunk.triangles = static_cast<int>(small.size() / 3);
    g.chunks.push_back(std::move(chunk));
    return g;
  }
  // Past 16-bit indices: the triangles are split into chunks, each with its own vertices.
  std::vector<float> chunkData;
  std::vector<uint16_t> chunkIndices;
  // Maps a vertex of the whole geometry to its place in the current chunk; -1 means it isn't there
  // yet.
  std::vector<int> remap(static_cast<size_t>(vertices), -1);
  std::vector<uint32_t> used;
  // Turns the triangles gathered so far into a chunk and starts an empty one. Without any it does
  // nothing, so the last call below can't add an empty chunk.
  auto flush = [&] {
    if (chunkIndices.empty()) return;
    GpuGeometry::Chunk chunk;
    int n = static_cast<int>(chunkData.size() / 8);
    chunk.vertices = context.createVertexBuffer(n, 8);
    chunk.vertices->uploadFromFloats(chunkData.data(), 0, n);
    chunk.indices = context.createIndexBuffer(static_cast<int>(chunkIndices.size()));
    chunk.indices->uploadFromIndices(chunkIndices.data(), 0, static_cast<int>(chunkIndices.size()));
    chunk.triangles = static_cast<int>(chunkIndices.size() / 3);
    g.chunks.push_back(std::move(chunk));
    // Resets just the entries this chunk touched, which is cheaper than clearing the whole table
    // for each chunk.
    for (uint32_t v : used) remap[v] = -1;
    used.clear(), chunkData.clear(), chunkIndices.clear();
  };
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    // Leaves room for three new vertices before starting a triangle, so none is split between
    // chunks. 65533 vertices plus 3 still fit; at 65534 a new chunk begins, even if the triangle
    // would have reused old ones.
    if (chunkData.size() / 8 + 3 > 65536) flush();
    for (int k = 0; k < 3; ++k) {
      uint32_t v = indices[t + k];
      // A vertex is copied once per chunk; one used by triangles in two chunks is in both.
      if (remap[v] < 0) {
        remap[v] = static_cast<int>(chunkData.size() / 8);
        used.push_back(v);
        chunkData.insert(chunkData.end(), data.begin() + v * 8, data.begin() + v * 8 + 8);
      }
      chunkIndices.push_back(static_cast<uint16_t>(remap[v]));
    }
  }
  flush();
  return g;
}

// Works like the geometry upload: the GPU texture is kept on the texture object and reused while
// its context and version match.
display3D::TextureBasePtr DefaultRenderer::upload(TextureBase& texture, display3D::Context3D& context) {
  if (!texture.gpu) texture.gpu = std::make_shared<GpuTexture>();
  GpuTexture& t = *texture.gpu;
  if (sameContext(t.context, context) && t.version == texture.version() && t.texture && !t.texture->disposed()) {
    return t.texture;
  }
  // Cleared before the new upload, so that if that raises an error, the empty pointer makes the
  // next call try again despite the version already stored.
  t.texture.reset();
  t.context = context.weak_from_this();
  t.version = texture.version();
  if (auto* cube = dynamic_cast<BitmapCubeTexture*>(&texture)) {
    auto gpu = context.createCubeTexture(cube->width());
    for (int side = 0; side < 6; ++side) gpu->uploadFromBitmapData(cube->faces()[side], side, 0);
    if (texture.generateMipmaps) gpu->generateMipmaps();
    t.texture = gpu;
  } else if (auto* bitmap = dynamic_cast<BitmapTexture*>(&texture)) {
    bitmap->bitmapData()->check();
    auto gpu = context.createTexture(bitmap->width(), bitmap->height());
    gpu->uploadFromBitmapData(bitmap->bitmapData(), 0);
    if (texture.generateMipmaps) gpu->generateMipmaps();
    t.texture = gpu;
  } else {
    throw Error("DefaultRenderer: a texture of an unknown kind");
  }
  t.mipmapped = texture.generateMipmaps;
  return t.texture;
}

// Keeps one program per combination of flags. The reference is to the entry in `programs_`, so
// clearing the map ends it.
display3D::Program3DPtr& DefaultRenderer::program(display3D::Context3D& context, int flags) {
  display3D::Program3DPtr& p = programs_[flags];  // made on first use
  if (p && !p->disposed()) return p;
  p = context.createProgram();
  if (flags & kSky) {
    p->uploadGLSL(kSkyVertex, kSkyFragment);
  } else if (flags & kBackground) {
    p->uploadGLSL(kBackgroundVertex, kBackgroundFragment);
  } else {
    p->uploadGLSL(vertexSource(flags), fragmentSource(flags));
  }
  return p;
}

// Draws one frame. With `shareContext` the back buffer is neither sized, cleared nor presented
// here; that is left to the owner of the context.
void DefaultRenderer::render(View3D& view, display3D::Context3D& context) {
  if (!sameContext(context_, context)) {
    // A new context: everything made in the old one is gone with it.
    programs_.clear();
    skyVertices_.reset(), quadVertices_.reset(), skyIndices_.reset(), quadIndices_.reset();
    context_ = context.weak_from_this();
  }
  drawCalls_ = 0;
  // Forgets what the last frame left set. Other code may have used the context since, and the
  // pointers may belong to objects that are gone, so the first item must set everything.
  currentFlags_ = -1;
  currentPicker_ = nullptr;
  currentMaterial_ = nullptr;
  currentCulling_ = -1;
  currentVertices_ = nullptr;
  currentSub_ = nullptr;
  currentGpu_ = nullptr;
  variantMaterial_ = nullptr;
  currentBlend_ = false;
  // At least one pixel each way, which also keeps the aspect ratio below from dividing by zero.
  int width = std::max(1, static_cast<int>(view.viewWidth()));
  int height = std::max(1, static_cast<int>(view.viewHeight()));
  Camera3D& camera = *view.camera();
  camera.lens()->setAspectRatio(static_cast<double>(width) / height);
  if (!view.shareContext) {
    if (context.backBufferWidth() != width || context.backBufferHeight() != height) {
      // Done only when the size differs, as it sets up the buffers anew.
      context.configureBackBuffer(width, height, view.antiAlias(), true);
    }
    uint32_t bg = view.backgroundColor();
    context.clear(((bg >> 16) & 0xFF) / 255.0, ((bg >> 8) & 0xFF) / 255.0, (bg & 0xFF) / 255.0,
                  std::clamp(view.backgroundAlpha, 0.0, 1.0));
  }
  // Drawn before anything else and without writing depth, so that the whole scene covers it.
  if (view.background) drawBackground(context, *view.background);
  int faces = 0;
  if (view.scene()) {
    collector_->collect(*view.scene(), camera);
    sorter_.sort(*collector_);
    Matrix3D viewProjection = camera.viewProjection();
    // One time for the whole frame: a mesh with several parts passes its animator the same moment
    // for each.
    auto now = std::chrono::steady_clock::now();
    // The starting state for opaque items. `drawItem` counts on it, as it sets these again only
    // after a blended material.
    context.setBlendFactors(kGlOne, kGlZero);
    context.setDepthTest(true, CompareMode::LESS);
    for (const auto& item : collector_->opaque) {
      if (item.mesh->animator()) item.mesh->animator()->advance(now);
      drawItem(view, context, item, viewProjection);
      faces += item.sub->numTriangles();
    }
    // After the opaque items, so the sky is shaded only where they left gaps, and before the
    // blended ones, which need it behind them to mix with.
    if (collector_->skyBox) drawSky(context, *collector_->skyBox, camera);
    for (const auto& item : collector_->blended) {
      if (item.mesh->animator()) item.mesh->animator()->advance(now);
      drawItem(view, context, item, viewProjection);
      faces += item.sub->numTriangles();
    }
    // The last item may have been particles; their extra vertex streams mustn't stay bound for
    // whoever draws next.
    for (int i = 3; i < 5; ++i) context.setVertexBufferAt(i, nullptr);
  }
  view.setRenderedFacesCount(faces);
  // Read from the finished frame before it is presented. The request is dropped afterwards, so
  // each one gives one picture.
  if (snapshot_) {
    context.drawToBitmapData(snapshot_);
    snapshot_.reset();
  }
  if (!view.shareContext) context.present();
}

// Works out the part of the flags that depends on the alpha threshold and the lights. Light counts
// are capped exactly as in `setLights`, so the shader's loops match the registers filled. A picker
// with no lights still makes the surface lit, leaving just the ambient light; no picker at all
// means unlit.
int DefaultRenderer::lightingVariant(MaterialBase& m) {
  int bits = 0;
  if (m.texture()) {
    auto* t = dynamic_cast<TextureMaterial*>(&m);
    if (t && t->alphaThreshold > 0) bits |= kAlphaTest;
  }
  if (const StaticLightPicker* picker = m.lightPicker.get()) {
    int points = static_cast<int>(std::min<size_t>(picker->pointLights().size(), kMaxPointLights));
    int dirs = static_cast<int>(
        std::min<size_t>(picker->directionalLights().size(), kMaxDirectionalLights));
    bits |= kLit | points << kPointShift | dirs << kDirectionalShift;
  }
  return bits;
}

// Fills and sends registers 0 to 4. It must run after `setLights`, which puts the light counts
// into register 3 and the ambient sum into register 4 without sending them.
void DefaultRenderer::setMaterial(display3D::Context3D& context, MaterialBase& m) {
  float* f = fragment_.data();
  rgb(f, m.color(), 1);
  f[3] = static_cast<float>(m.alpha());
  rgb(f + 4, m.ambientColor(), m.ambient);
  // Kept at 1 or more, because GLSL leaves `pow` undefined for a base of 0 with an exponent of 0
  // or less.
  f[7] = static_cast<float>(std::max(1.0, m.gloss));
  rgb(f + 8, m.specularColor(), m.specular);
  f[11] = m.bothSides ? 1.0f : 0.0f;
  double threshold = 0;
  if (auto* t = dynamic_cast<TextureMaterial*>(&m)) threshold = t->alphaThreshold;
  f[15] = static_cast<float>(threshold);
  float envAlpha = m.envMapMethod() ? static_cast<float>(m.envMapMethod()->alpha()) : 0.0f;
  f[19] = envAlpha;
  // Registers 0 to 2 are the material's; 3 and 4 mix the material's and the lights' values.
  context.setProgramConstantsFromFloats(ProgramType::Fragment, 0, f, 5);
}

// Writes the picker's lights into `fragment_` and sends the registers from 5 on. Lights past the
// limits are left out, their ambient share included. Without a picker only the camera position is
// sent.
void DefaultRenderer::setLights(display3D::Context3D& context, MaterialBase& m) {
  float* f = fragment_.data();
  const StaticLightPicker* picker = m.lightPicker.get();
  float ambient[3] = {0, 0, 0};
  int points = 0, dirs = 0;
  if (picker) {
    for (const auto& light : picker->pointLights()) {
      if (points == kMaxPointLights) break;
      // Three registers of four floats per light: the second point light starts at register 9,
      // float 36.
      float* r = f + (kPointBase + points * 3) * 4;
      Vector3D p = light->scenePosition();
      r[0] = static_cast<float>(p.x), r[1] = static_cast<float>(p.y), r[2] = static_cast<float>(p.z), r[3] = 1;
      rgb(r + 4, light->color(), light->diffuse);
      r[7] = static_cast<float>(light->radius);
      rgb(r + 8, light->color(), light->specular);
      // Keeps the fall-off beyond the radius, so that the fading range the shader divides by isn't
      // zero or negative.
      r[11] = static_cast<float>(std::max(light->fallOff, light->radius + 1e-3));
      float a[3];
      rgb(a, light->ambientColor(), light->ambient);
      ambient[0] += a[0], ambient[1] += a[1], ambient[2] += a[2];
      ++points;
    }
    for (const auto& light : picker->directionalLights()) {
      if (dirs == kMaxDirectionalLights) break;
      float* r = f + (kDirectionalBase + dirs * 3) * 4;
      Vector3D d = light->sceneDirection();
      r[0] = static_cast<float>(d.x), r[1] = static_cast<float>(d.y), r[2] = static_cast<float>(d.z), r[3] = 0;
      rgb(r + 4, light->color(), light->diffuse);
      r[7] = 0;
      rgb(r + 8, light->color(), light->specular);
      r[11] = 0;
      float a[3];
      rgb(a, light->ambientColor(), light->ambient);
      ambient[0] += a[0], ambient[1] += a[1], ambient[2] += a[2];
      ++dirs;
    }
    // Light probes cost no registers: each adds the average colour of its map to the ambient
    // light, from every direction alike.
    for (const auto& probe : picker->lightProbes()) {
      float a[3];
      rgb(a, probe->diffuseMap->averageColor(), probe->diffuse);
      ambient[0] += a[0], ambient[1] += a[1], ambient[2] += a[2];
    }
  }
  f[12] = static_cast<float>(points), f[13] = static_cast<float>(dirs), f[14] = picker ? 1.0f : 0.0f;
  f[16] = ambient[0], f[17] = ambient[1], f[18] = ambient[2];
  // Sends no more than is in use: two point lights alone end at register 11, so 7 registers go
  // out. With a directional light the range also spans unused point light registers, which the
  // shader's loop doesn't read.
  int used = std::max(kPointBase + points * 3, dirs ? kDirectionalBase + dirs * 3 : 0);
  context.setProgramConstantsFromFloats(ProgramType::Fragment, 5, f + 20, std::max(1, used - 5));
}

// Sets state from the rarest change to the most frequent: program, lights, material, then
// transform and buffers. Each step resets the `current...` fields of those that depend on it, so a
// new program also brings new lights and a new material.
void DefaultRenderer::drawItem(View3D& view, display3D::Context3D& context, const EntityCollector::Item& item,
                               const Matrix3D& viewProjection) {
  Mesh& mesh = *item.mesh;
  MaterialBase& material = *item.material;
  // An animator on any other kind of geometry is drawn as a plain mesh.
  auto* particles = mesh.animator() ? dynamic_cast<ParticleGeometry*>(mesh.geometry().get()) : nullptr;
  // The collector put the material's kind into the top bits of the item's key.
  int flags =
      static_cast<int>(item.key >> 60 & (kTextured | kEnvMap)) | (particles ? kParticles : 0);
  // The variant is worked out again only when the material differs from the last item's, as it
  // involves a cast and the light lists.
  if (&material != variantMaterial_) {
    variantMaterial_ = &material;
    variantBits_ = lightingVariant(material);
  }
  flags |= variantBits_;
  if (flags != currentFlags_) {
    context.setProgram(program(context, flags));
    columns(vertex_.data(), viewProjection);
    context.setProgramConstantsFromFloats(ProgramType::Vertex, 0, vertex_.data(), 4);
    Vector3D eye = view.camera()->scenePosition();
    float camera[4] = {static_cast<float>(eye.x), static_cast<float>(eye.y), static_cast<float>(eye.z), 1};
    // The eye goes into register 5, which `setLights` sends, so it has to be stored before that
    // call.
    fragment_[20] = camera[0], fragment_[21] = camera[1], fragment_[22] = camera[2], fragment_[23] = 1;
    // This variant has no inputs 3 and 4, so streams left by particles are unbound.
    if (!(flags & kParticles)) {
      for (int i = 3; i < 5; ++i) context.setVertexBufferAt(i, nullptr);
    }
    currentFlags_ = flags;
    currentPicker_ = nullptr;
    currentMaterial_ = nullptr;
    // Lights are set with the program: a new program has none of the constants.
    setLights(context, material);
    currentPicker_ = material.lightPicker.get();
  } else if (material.lightPicker.get() != currentPicker_) {
    setLights(context, material);
    currentPicker_ = material.lightPicker.get();
    // The light counts and the ambient sum sit in registers sent by `setMaterial`, so the material
    // has to be set again even if it is the same one.
    currentMaterial_ = nullptr;
  }
  if (&material != currentMaterial_) {
    setMaterial(context, material);
    if (TextureBasePtr texture = flags & kTextured ? material.texture() : nullptr) {
      context.setTextureAt(0, upload(*texture, context));
      context.setSamplerStateAt(0, material.repeat ? display3D::WrapMode::Repeat : display3D::WrapMode::Clamp,
                                material.smooth ? display3D::TextureFilter::Linear : display3D::TextureFilter::Nearest,
                                material.mipmap && texture->generateMipmaps ? display3D::MipFilter::Linear
                                                                           : display3D::MipFilter::None);
    }
    if (auto env = material.envMapMethod()) {
      context.setTextureAt(1, upload(*env->envMap(), context));
      context.setSamplerStateAt(1, display3D::WrapMode::Clamp, display3D::TextureFilter::Linear,
                                env->envMap()->generateMipmaps ? display3D::MipFilter::Linear : display3D::MipFilter::None);
    }
    int culling = material.bothSides ? TriangleFace::NONE : TriangleFace::BACK;
    if (culling != currentCulling_) {
      context.setCulling(culling);
      currentCulling_ = culling;
    }
    bool blend = material.requiresBlending();
    // Source factor first, then destination. For "screen", 0.5 over 0.5 gives 0.5 + 0.5 * (1 -
    // 0.5) = 0.75. Any mode not named here is ordinary alpha blending.
    if (blend) {
      const std::string& mode = material.blendMode();
      if (mode == "add") context.setBlendFactors(kGlSrcAlpha, kGlOne);
      else if (mode == "multiply") context.setBlendFactors(kGlDstColor, kGlZero);
      else if (mode == "screen") context.setBlendFactors(kGlOne, kGlOneMinusSrcColor);
      else context.setBlendFactors(kGlSrcAlpha, kGlOneMinusSrcAlpha);
      // Blended surfaces are still hidden by opaque ones but write no depth, so they don't hide
      // each other.
      context.setDepthTest(false, CompareMode::LESS);
    } else if (currentBlend_) {
      // Needed only after a blended material; otherwise the opaque state is still in place.
      context.setBlendFactors(kGlOne, kGlZero);
      context.setDepthTest(true, CompareMode::LESS);
    }
    currentBlend_ = blend;
    currentMaterial_ = &material;
  }
  // Per object: only its transform.
  const Matrix3D& model = mesh.sceneTransform();
  columns(vertex_.data() + 16, model);
  const std::array<float, 12>& normal = mesh.normalMatrix();
  std::copy(normal.begin(), normal.end(), vertex_.begin() + 32);
  // Seven registers in one call: 4 to 7 for the model matrix and 8 to 10 for the normal matrix.
  // The view-projection in 0 to 3 stays from the program change.
  context.setProgramConstantsFromFloats(ProgramType::Vertex, 4, vertex_.data() + 16, 7);
  // Meshes sharing a geometry follow each other in the list: its GPU copy is looked up once.
  if (item.sub != currentSub_ || !currentGpu_ || currentGpu_->version != item.sub->version()) {
    currentGpu_ = &upload(*item.sub, context);
    currentSub_ = item.sub;
  }
  GpuGeometry& gpu = *currentGpu_;
  if (particles) {
    // The animator's vertices for this part go into a buffer of their own each frame.
    size_t part = 0;
    const auto& subs = particles->subGeometries();
    while (part < subs.size() && subs[part].get() != item.sub) ++part;
    // Applied right to left: from camera space to the scene, then into the mesh's own space, where
    // the particle vertices are made.
    Matrix3D cameraToLocal = mesh.inverseSceneTransform();
    cameraToLocal.prepend(view.camera()->sceneTransform());
    const auto& out = mesh.animator()->evaluate(*particles, cameraToLocal);
    int n = item.sub->numVertices();
    // The buffer is reused from frame to frame while the vertex count stays the same.
    if (!gpu.dynamicVertices || gpu.dynamicVertices->disposed() || gpu.dynamicVertices->numVertices() != n) {
      gpu.dynamicVertices = context.createVertexBuffer(n, ParticleAnimator::kStride, "dynamicDraw");
    }
    gpu.dynamicVertices->uploadFromFloats(out[part].data(), 0, n);
    const auto& buffer = gpu.dynamicVertices;
    context.setVertexBufferAt(0, buffer, 0, VertexFormat::Float3);
    context.setVertexBufferAt(1, buffer, 3, VertexFormat::Float3);
    context.setVertexBufferAt(2, buffer, 6, VertexFormat::Float2);
    context.setVertexBufferAt(3, buffer, 8, VertexFormat::Float4);
    context.setVertexBufferAt(4, buffer, 12, VertexFormat::Float4);
    // Streams 0 to 2 now read the particle buffer, so the next plain mesh must bind its own even
    // if it used the same chunk before.
    currentVertices_ = nullptr;
    for (const auto& chunk : gpu.chunks) {
      context.drawTriangles(chunk.indices, 0, chunk.triangles);
      ++drawCalls_;
    }
    return;
  }
  for (const auto& chunk : gpu.chunks) {
    // Meshes sharing a geometry share its buffers: they are bound once.
    if (chunk.vertices.get() != currentVertices_) {
      context.setVertexBufferAt(0, chunk.vertices, 0, VertexFormat::Float3);
      context.setVertexBufferAt(1, chunk.vertices, 3, VertexFormat::Float3);
      context.setVertexBufferAt(2, chunk.vertices, 6, VertexFormat::Float2);
      currentVertices_ = chunk.vertices.get();
    }
    context.drawTriangles(chunk.indices, 0, chunk.triangles);
    ++drawCalls_;
  }
}

// Draws a cube around the camera. It leaves depth test, blending and culling as the fields record
// them, and clears the others so that the next item sets its own.
void DefaultRenderer::drawSky(display3D::Context3D& context, SkyBox& sky, Camera3D& camera) {
  if (!skyVertices_ || skyVertices_->disposed()) {
    // Corners of a cube from -1 to 1; the size doesn't matter, since the shader uses each position
    // as a direction and fixes the depth.
    static const float kCorners[24] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                       -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    // Seen from inside: every face wound clockwise as seen from the centre.
    static const uint16_t kFaces[36] = {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 4, 7, 0, 7, 3,
                                        1, 2, 6, 1, 6, 5, 3, 7, 6, 3, 6, 2, 0, 1, 5, 0, 5, 4};
    skyVertices_ = context.createVertexBuffer(8, 3);
    skyVertices_->uploadFromFloats(kCorners, 0, 8);
    skyIndices_ = context.createIndexBuffer(36);
    skyIndices_->uploadFromIndices(kFaces, 0, 36);
  }
  context.setProgram(program(context, kSky));
  // The sky's matrix replaces the view-projection in registers 0 to 3, so the next item has to go
  // through a full program change.
  currentFlags_ = -1;
  currentMaterial_ = nullptr;
  // The camera's turn without its position: the sky never comes closer.
  Matrix3D view = camera.inverseSceneTransform();
  view.raw[12] = view.raw[13] = view.raw[14] = 0;
  view.append(camera.lens()->matrix());
  columns(vertex_.data(), view);
  context.setProgramConstantsFromFloats(ProgramType::Vertex, 0, vertex_.data(), 4);
  for (int i = 1; i < 5; ++i) context.setVertexBufferAt(i, nullptr);
  context.setVertexBufferAt(0, skyVertices_, 0, VertexFormat::Float3);
  currentVertices_ = nullptr;
  context.setTextureAt(0, upload(*sky.cubeMap(), context));
  context.setSamplerStateAt(0, display3D::WrapMode::Clamp, display3D::TextureFilter::Linear,
                            sky.cubeMap()->generateMipmaps ? display3D::MipFilter::Linear : display3D::MipFilter::None);
  context.setTextureAt(1, nullptr);
  context.setCulling(TriangleFace::NONE);
  currentCulling_ = TriangleFace::NONE;
  context.setBlendFactors(kGlOne, kGlZero);
  // The sky lies exactly at depth 1. `LESS` would reject it against a depth buffer cleared to 1;
  // `LESS_EQUAL` lets it through there and still keeps it behind the scene.
  context.setDepthTest(false, CompareMode::LESS_EQUAL);
  context.drawTriangles(skyIndices_, 0, 12);
  ++drawCalls_;
  context.setDepthTest(true, CompareMode::LESS);
  currentBlend_ = false;
}

// Stretches a texture over the whole view, whatever its proportions. The quad's buffers are made
// on first use and kept until they are disposed or the context changes.
void DefaultRenderer::drawBackground(display3D::Context3D& context, TextureBase& texture) {
  if (!quadVertices_ || quadVertices_->disposed()) {
    // Clip space corners, clockwise from the top left, split into two triangles along the diagonal
    // from there.
    static const float kQuad[8] = {-1, 1, 1, 1, 1, -1, -1, -1};
    static const uint16_t kTriangles[6] = {0, 1, 2, 0, 2, 3};
    quadVertices_ = context.createVertexBuffer(4, 2);
    quadVertices_->uploadFromFloats(kQuad, 0, 4);
    quadIndices_ = context.createIndexBuffer(6);
    quadIndices_->uploadFromIndices(kTriangles, 0, 6);
  }
  context.setProgram(program(context, kBackground));
  currentFlags_ = -1;
  currentMaterial_ = nullptr;
  // The quad has positions only, so the other streams are unbound.
  for (int i = 1; i < 5; ++i) context.setVertexBufferAt(i, nullptr);
  context.setVertexBufferAt(0, quadVertices_, 0, VertexFormat::Float2);
  currentVertices_ = nullptr;
  context.setTextureAt(0, upload(texture, context));
  context.setSamplerStateAt(0, display3D::WrapMode::Clamp, display3D::TextureFilter::Linear, display3D::MipFilter::None);
  context.setCulling(TriangleFace::NONE);
  context.setBlendFactors(kGlOne, kGlZero);
  // Passes everywhere and writes no depth, so the scene's own depth tests are unaffected by it.
  context.setDepthTest(false, CompareMode::ALWAYS);
  context.drawTriangles(quadIndices_, 0, 2);
  ++drawCalls_;
  context.setDepthTest(true, CompareMode::LESS);
}

}  // namespace brindle::engine3d
