#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/display/display3D/CubeTexture.h"
#include "platform/display/display3D/Display3DTypes.h"
#include "platform/display/display3D/IndexBuffer3D.h"
#include "platform/display/display3D/Program3D.h"
#include "platform/display/display3D/RectangleTexture.h"
#include "platform/display/display3D/SamplerState.h"
#include "platform/display/display3D/Texture.h"
#include "platform/display/display3D/VertexBuffer3D.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/events/EventDispatcher.h"
#include "platform/display/geom/Matrix3D.h"
#include "platform/display/geom/Rectangle.h"

namespace brindle::display3D {

class GLDevice;

// A GPU context on OpenGL, with the operations of the Flash-like framework's Context3D.
//
// Make one with `create` (headless, or on the window's OpenGL when it has one), or through a
// Stage3D's requestContext3D. Everything runs on the main thread: a call from another thread
// raises an error. Every fault of the caller (a bad argument, an upload past a buffer's end, a
// draw with an input unset, a size the driver refuses, a shader that does not compile) raises
// an Error naming the operation and the cause; no OpenGL error is ever left behind.
//
// Typical frame:
//   ctx->configureBackBuffer(w, h, 0, true);          // once, and on resize
//   ctx->clear(0, 0, 0, 1);
//   ctx->setProgram(program);
//   ctx->setVertexBufferAt(0, buffer, 0, VertexFormat::Float3);
//   ctx->setProgramConstantsFromMatrix(ProgramType::Vertex, 0, mvp, true);
//   ctx->drawTriangles(indices);
//   ctx->present();                                    // the stage shows the frame
//
// Conventions (those of the framework's AGAL world): clip-space y up is the top of the target;
// front faces run clockwise on the target; `setProgramConstantsFromMatrix(..., true)` puts the
// matrix's rows into consecutive registers, so AGAL's `m44 op, va0, vc0` (GLSL:
// `vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]))`) computes matrix * p.
// Back buffer and render-to-texture targets are stored with row 0 at the top, like bitmaps.
class Context3D : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  static constexpr int MAX_ATTRIBUTES = 16, MAX_SAMPLERS = 16;
  static constexpr int MAX_VERTEX_CONSTANTS = 250, MAX_FRAGMENT_CONSTANTS = 64;

  // A context on the process's OpenGL device, or null when there is no OpenGL (then `whyNot`
  // says why).
  static std::shared_ptr<Context3D> create(std::string* whyNot = nullptr);
  // Bytes held on the GPU by every context of the process (buffers, textures, back buffers).
  static int64_t totalGpuMemory();

  Context3D();
  ~Context3D() override;

  // --- state recorded for the stage (kept also when the context has no OpenGL) ---
  int sourceFactor = 1;       // ONE
  int destinationFactor = 0;  // ZERO
  int culling = TriangleFace::NONE;
  bool disposed = false;
  std::vector<int> capabilities;
  void enable(int capability);
  void disable(int capability);
  bool isEnabled(int capability) const;

  // --- the back buffer ---
  // Sizes the back buffer (1..the driver's texture size); `antiAlias` 0, 2, 4, 8 or 16
  // samples (clamped to what the driver has); depth (24 bits) and stencil (8 bits) with it.
  void configureBackBuffer(int width, int height, int antiAlias, bool enableDepthAndStencil = true,
                           bool wantsBestResolution = false, bool wantsBestResolutionOnBrowserZoom = false);
  int backBufferWidth() const { return backWidth_; }
  int backBufferHeight() const { return backHeight_; }
  // Clears the current target; `mask` of ClearMask bits. The scissor rectangle and the
  // write masks do not limit it.
  void clear(double red = 0, double green = 0, double blue = 0, double alpha = 1, double depth = 1,
             unsigned stencil = 0, unsigned mask = ClearMask::ALL);
  // Ends the frame: what the back buffer holds becomes what the stage shows of this context.
  void present();
  // Copies the back buffer (before present) into `destination`, from its top left corner, as
  // much as fits.
  void drawToBitmapData(const display::BitmapDataPtr& destination);
  // Counts the frames presented (the stage redraws when it moves).
  uint64_t presentedFrames() const { return presented_; }
  // The presented frame as an OpenGL texture (0 before the first present), its size.
  unsigned frontTexture() const { return frontTexture_; }
  // The framebuffer that holds the front texture (for copying the frame out whole).
  unsigned frontFramebuffer() const { return frontFramebuffer_; }
  int frontWidth() const { return frontWidth_; }
  int frontHeight() const { return frontHeight_; }

  // --- resources ---
  VertexBuffer3DPtr createVertexBuffer(int numVertices, int data32PerVertex, const std::string& bufferUsage = "staticDraw");
  IndexBuffer3DPtr createIndexBuffer(int numIndices, const std::string& bufferUsage = "staticDraw");
  TexturePtr createTexture(int width, int height, TextureFormat format = TextureFormat::Bgra,
                           bool optimizeForRenderToTexture = false, int streamingLevels = 0);
  CubeTexturePtr createCubeTexture(int size, TextureFormat format = TextureFormat::Bgra,
                                   bool optimizeForRenderToTexture = false, int streamingLevels = 0);
  RectangleTexturePtr createRectangleTexture(int width, int height, TextureFormat format = TextureFormat::Bgra,
                                             bool optimizeForRenderToTexture = false);
  Program3DPtr createProgram();

  // --- draw state ---
  void setProgram(const Program3DPtr& program);
  // Feeds input `index` from `buffer`, `bufferOffset` 32-bit values into each vertex; a null
  // buffer unsets it.
  void setVertexBufferAt(int index, const VertexBuffer3DPtr& buffer, int bufferOffset = 0,
                         VertexFormat format = VertexFormat::Float4);
  // Sets `numRegisters` registers (four floats each) from `firstRegister` on; -1 takes as many
  // as `data` holds.
  void setProgramConstantsFromVector(ProgramType type, int firstRegister, const std::vector<double>& data,
                                     int numRegisters = -1);
  void setProgramConstantsFromFloats(ProgramType type, int firstRegister, const float* data, int numRegisters);
  // Four registers from a matrix: its columns, or with `transposedMatrix` its rows.
  void setProgramConstantsFromMatrix(ProgramType type, int firstRegister, const display::Matrix3D& matrix,
                                     bool transposedMatrix = false);
  // Binds `texture` to sampler `sampler` (null unbinds).
  void setTextureAt(int sampler, const TextureBasePtr& texture);
  // Sets how sampler `sampler` reads, in place of what the program's AGAL says.
  void setSamplerStateAt(int sampler, WrapMode wrap, TextureFilter filter, MipFilter mipfilter);
  void setDepthTest(bool depthMask, int passCompareMode);
  void setBlendFactors(int sourceFactor, int destinationFactor);
  void setColorMask(bool red, bool green, bool blue, bool alpha);
  void setCulling(int triangleFaceToCull);
  // Null: no scissor.
  void setScissorRectangle(const display::RectanglePtr& rectangle);
  void setStencilActions(int triangleFace = TriangleFace::FRONT_AND_BACK, int compareMode = CompareMode::ALWAYS,
                         StencilAction actionOnBothPass = StencilAction::Keep,
                         StencilAction actionOnDepthFail = StencilAction::Keep,
                         StencilAction actionOnDepthPassStencilFail = StencilAction::Keep);
  void setStencilReferenceValue(unsigned referenceValue, unsigned readMask = 255, unsigned writeMask = 255);
  // Renders into `texture` (a cube's side `surfaceSelector`) until setRenderToBackBuffer.
  void setRenderToTexture(const TextureBasePtr& texture, bool enableDepthAndStencil = false, int antiAlias = 0,
                          int surfaceSelector = 0, int colorOutputIndex = 0);
  void setRenderToBackBuffer();

  // Draws `numTriangles` triangles (-1: all that follow) from index `firstIndex` on.
  void drawTriangles(const IndexBuffer3DPtr& indexBuffer, int firstIndex = 0, int numTriangles = -1);

  // Frees every buffer, texture and program made here and the back buffer; a second call does
  // nothing. Every later call raises "Context3D has been disposed".
  void dispose();

  // Bytes this context holds on the GPU.
  int64_t gpuMemory() const { return memory_; }
  // Counts the draw calls since the context was made.
  uint64_t drawCalls() const { return drawCalls_; }
  const std::string& driverInfo() const { return driverInfo_; }
  // Whether the context renders (false for a context made without OpenGL).
  bool hasGL() const { return device_ != nullptr; }

  // For resources and the stage compositor.
  GLDevice& device(const char* operation);
  void track(Resource3D* r) { resources_.insert(r); }
  void untrack(Resource3D* r) { resources_.erase(r); }
  void addGpuMemory(int64_t delta);
  // Makes `program` the bound OpenGL program now (to set its uniforms by name).
  void useProgram(const Program3D& program);
  // Forgets which framebuffer and textures are bound (someone else bound theirs).
  void invalidateBindings();
  // The context's vertex array and the framebuffer it draws into now.
  unsigned targetFramebuffer() const { return targetFramebuffer_; }
  // Drawing straight into the window. The stage compositor turns it on while this context's
  // frame is all the window shows: the back buffer is then the window's own framebuffer
  // (bottom row first, so clip-space y, front faces and scissor rectangles are turned for it)
  // and `present` leaves the frame there instead of copying it out. It needs a back buffer of
  // the window's size without multisampling, and depth and stencil on the window if the back
  // buffer has them. Turning it off keeps the frame last presented.
  bool canDrawToWindow(int windowWidth, int windowHeight, bool windowHasDepthStencil) const;
  void setDrawsToWindow(bool on);
  bool drawsToWindow() const { return toWindow_; }
  // Whether the last presented frame is in the window's back buffer, not yet shown (the
  // front texture does not have it).
  bool frameInWindow() const { return frameInWindow_; }
  // Copies the last presented frame from the window's back buffer into the front texture:
  // before the window shows it, or after, on a window that keeps its back buffer when it
  // shows it.
  void keepWindowFrame();
  // The window showed the frame and kept it in its back buffer: until the next present only
  // the window has it.
  void frameShown() {
    frameInWindow_ = false;
    frontStale_ = true;
  }
  bool frontStale() const { return frontStale_; }

 private:
  struct Attribute {
    VertexBuffer3DPtr buffer;
    int offset = 0;
    VertexFormat format = VertexFormat::Float4;
    bool applied = false;
  };
  struct Constants {
    std::vector<float> values;
    std::vector<uint64_t> versions;  // per register
    uint64_t clock = 0;
  };
  bool windowTarget() const { return toWindow_ && !renderTexture_; }
  void attach(GLDevice* device);
  void releaseBackBuffer();
  void applyTarget();
  void applyState();
  void syncConstants(Program3D::Binding& binding);
  void syncAttributes(uint32_t used, int& maxVertices);
  void syncSamplers(Program3D::Binding& binding);
  void applySampler(int unit, const SamplerState& state, bool mipmapped);
  void writeConstants(ProgramType type, int firstRegister, const float* data, int numRegisters);

  GLDevice* device_ = nullptr;
  std::string driverInfo_;
  std::unordered_set<Resource3D*> resources_;
  int64_t memory_ = 0, backBufferMemory_ = 0;
  uint64_t presented_ = 0, drawCalls_ = 0;

  // Back buffer: a framebuffer with a colour (and depth-stencil) renderbuffer, multisampled when
  // asked; `present` resolves it into the front texture.
  int backWidth_ = 0, backHeight_ = 0, samples_ = 0;
  bool backDepth_ = false;
  unsigned backFramebuffer_ = 0, backColor_ = 0, backDepthStencil_ = 0;
  unsigned frontFramebuffer_ = 0, frontTexture_ = 0;
  unsigned readFramebuffer_ = 0, readColor_ = 0;  // resolves a multisampled buffer for reading
  int frontWidth_ = 0, frontHeight_ = 0;
  unsigned vertexArray_ = 0;
  unsigned samplerObjects_[MAX_SAMPLERS] = {};

  // Target.
  TextureBasePtr renderTexture_;
  int renderFace_ = 0;
  bool renderDepth_ = false;
  unsigned targetFramebuffer_ = 0;
  int targetWidth_ = 0, targetHeight_ = 0;
  bool targetDirty_ = true;
  bool toWindow_ = false, frameInWindow_ = false, frontStale_ = false;

  // Draw state.
  Program3DPtr program_;
  Program3D* boundProgram_ = nullptr;
  Attribute attributes_[MAX_ATTRIBUTES];
  uint32_t enabledAttributes_ = 0;
  // What the last draw bound, kept until an input, the program or the bindings change.
  bool attributesDirty_ = true;
  uint32_t attributesUsed_ = 0;
  int attributesMaxVertices_ = 0;
  bool vertexArrayBound_ = false;
  unsigned boundIndexBuffer_ = 0;
  TextureBasePtr textures_[MAX_SAMPLERS];
  std::optional<SamplerState> samplerOverride_[MAX_SAMPLERS];
  SamplerState appliedSampler_[MAX_SAMPLERS];
  bool samplerApplied_[MAX_SAMPLERS] = {};
  Constants vertexConstants_, fragmentConstants_;
  bool depthMask_ = true;
  int depthCompare_ = CompareMode::LESS;
  bool colorMask_[4] = {true, true, true, true};
  std::optional<std::array<int, 4>> scissor_;
  int stencilFace_ = TriangleFace::FRONT_AND_BACK, stencilCompare_ = CompareMode::ALWAYS;
  StencilAction stencilPass_ = StencilAction::Keep, stencilDepthFail_ = StencilAction::Keep,
                stencilFail_ = StencilAction::Keep;
  unsigned stencilRef_ = 0, stencilRead_ = 255, stencilWrite_ = 255;
  bool stateDirty_ = true;
};

using Context3DPtr = std::shared_ptr<Context3D>;

}  // namespace brindle::display3D
