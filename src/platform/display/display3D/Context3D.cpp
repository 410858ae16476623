/*
 * Implements the drawing context scripts use on top of OpenGL. Most setters check and record a
 * value and raise a dirty flag; `clear` and `drawTriangles` then apply the target, and the draw
 * goes on to state, attributes, constants and samplers, skipping what is already in place.
 * `device` is the gate for public calls and drops the cached bindings when the device reports a
 * change of user. A back buffer must be configured before `present`, and before drawing unless a
 * texture is the target. Frames go to an own framebuffer or straight into the window.
 */
#include "platform/display/display3D/Context3D.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "core/ClassBuilder.h"
#include "platform/display/display3D/TypedMethod.h"
#include "core/Error.h"
#include "platform/display/display3D/GLDevice.h"

namespace brindle::display3D {

namespace {

// One counter shared by the contexts of the process. It is a function-local static so that it
// exists before its first use, and atomic because it can be read without passing the thread check
// in `device`.
std::atomic<int64_t>& totalMemory() {
  static std::atomic<int64_t> bytes{0};
  return bytes;
}

// NONE also ends in the default, so callers deal with it first: `applyState` turns culling off for
// it and picks both faces itself for the stencil.
GLenum glFace(int face) {
  switch (face) {
    case TriangleFace::BACK: return GL_BACK;
    case TriangleFace::FRONT: return GL_FRONT;
    default: return GL_FRONT_AND_BACK;
  }
}

std::string registerName(ProgramType type, int n) { return (type == ProgramType::Vertex ? "vc" : "fc") + std::to_string(n); }

}  // namespace

// clang-format off
const ClassInfo& Context3D::staticClassInfo() {
  // Built once, on the first call, and then shared. The lambdas supply defaults for arguments a
  // script leaves null and turn its names for formats, modes and faces into the values the C++
  // methods take.
  static const ClassInfo info = ClassBuilder<Context3D>("brindle.display3D.Context3D")
      .base<display::EventDispatcher>()
      .method("configureBackBuffer", typedMethod<Context3D>([](Context3D& c, int w, int h, int aa, const Value& depth, bool best) {
        // A null depth argument means true, so a script that leaves it out gets a depth and
        // stencil buffer.
        c.configureBackBuffer(w, h, aa, depth.isNull() ? true : depth.toBool(), best);
      }))
      .method("clear", [](Context3D& c, Args a) {
        // A missing argument and a null one both take the default `d`, so `clear()` alone clears
        // to opaque black with depth 1 and stencil 0.
        auto num = [&](size_t i, double d) { return i < a.size() && !a[i].isNull() ? a[i].toFloat() : d; };
        c.clear(num(0, 0), num(1, 0), num(2, 0), num(3, 1), num(4, 1), static_cast<unsigned>(num(5, 0)),
                static_cast<unsigned>(num(6, ClearMask::ALL)));
      })
      .method("present", &Context3D::present)
      .method("drawToBitmapData", &Context3D::drawToBitmapData)
      .method("createVertexBuffer", typedMethod<Context3D>([](Context3D& c, int n, int d32, const Value& usage) {
        return c.createVertexBuffer(n, d32, usage.isNull() ? "staticDraw" : usage.str());
      }))
      .method("createIndexBuffer", typedMethod<Context3D>([](Context3D& c, int n, const Value& usage) {
        return c.createIndexBuffer(n, usage.isNull() ? "staticDraw" : usage.str());
      }))
      .method("createTexture", typedMethod<Context3D>([](Context3D& c, int w, int h, const Value& format, bool rtt, int levels) {
        return c.createTexture(w, h, parseTextureFormat(format), rtt, levels);
      }))
      .method("createCubeTexture", typedMethod<Context3D>([](Context3D& c, int size, const Value& format, bool rtt, int levels) {
        return c.createCubeTexture(size, parseTextureFormat(format), rtt, levels);
      }))
      .method("createRectangleTexture", typedMethod<Context3D>([](Context3D& c, int w, int h, const Value& format, bool rtt) {
        return c.createRectangleTexture(w, h, parseTextureFormat(format), rtt);
      }))
      .method("createProgram", &Context3D::createProgram)
      .method("setProgram", &Context3D::setProgram)
      .method("setVertexBufferAt", typedMethod<Context3D>([](Context3D& c, int index, const VertexBuffer3DPtr& b, int offset, const Value& f) {
        c.setVertexBufferAt(index, b, offset, f.isNull() ? VertexFormat::Float4 : parseVertexFormat(f));
      }))
      .method("setProgramConstantsFromVector", typedMethod<Context3D>([](Context3D& c, const Value& type, int first, const std::vector<double>& data, const Value& n) {
        // -1 stands for a count left out; `setProgramConstantsFromVector` then works it out from
        // the length of the data.
        c.setProgramConstantsFromVector(parseProgramType(type), first, data, n.isNull() ? -1 : static_cast<int>(n.toInt()));
      }))
      .method("setProgramConstantsFromMatrix", typedMethod<Context3D>([](Context3D& c, const Value& type, int first, const std::shared_ptr<display::Matrix3D>& m, bool transposed) {
        if (!m) throw Error("setProgramConstantsFromMatrix: no matrix");
        c.setProgramConstantsFromMatrix(parseProgramType(type), first, *m, transposed);
      }))
      .method("setTextureAt", &Context3D::setTextureAt)
      .method("setSamplerStateAt", typedMethod<Context3D>([](Context3D& c, int sampler, const Value& wrap, const Value& filter, const Value& mip) {
        c.setSamplerStateAt(sampler, parseWrapMode(wrap), parseTextureFilter(filter), parseMipFilter(mip));
      }))
      .method("setDepthTest", typedMethod<Context3D>([](Context3D& c, bool mask, const Value& mode) { c.setDepthTest(mask, parseCompareMode(mode)); }))
      .method("setBlendFactors", typedMethod<Context3D>([](Context3D& c, const Value& s, const Value& d) {
        c.setBlendFactors(parseBlendFactor(s), parseBlendFactor(d));
      }))
      .method("setColorMask", &Context3D::setColorMask)
      .method("setCulling", typedMethod<Context3D>([](Context3D& c, const Value& face) { c.setCulling(parseTriangleFace(face)); }))
      .method("setScissorRectangle", &Context3D::setScissorRectangle)
      .method("setStencilActions", typedMethod<Context3D>([](Context3D& c, const Value& face, const Value& mode, const Value& pass, const Value& depthFail, const Value& fail) {
        c.setStencilActions(face.isNull() ? TriangleFace::FRONT_AND_BACK : parseTriangleFace(face),
                            mode.isNull() ? CompareMode::ALWAYS : parseCompareMode(mode), parseStencilAction(pass),
                            parseStencilAction(depthFail), parseStencilAction(fail));
      }))
      .method("setStencilReferenceValue", typedMethod<Context3D>([](Context3D& c, unsigned ref, const Value& read, const Value& write) {
        c.setStencilReferenceValue(ref, read.isNull() ? 255 : static_cast<unsigned>(read.toInt()),
                                   write.isNull() ? 255 : static_cast<unsigned>(write.toInt()));
      }))
      .method("setRenderToTexture", typedMethod<Context3D>([](Context3D& c, const TextureBasePtr& t, bool depth, int aa, int surface) {
        c.setRenderToTexture(t, depth, aa, surface);
      }))
      .method("setRenderToBackBuffer", &Context3D::setRenderToBackBuffer)
      .method("drawTriangles", typedMethod<Context3D>([](Context3D& c, const IndexBuffer3DPtr& b, int first, const Value& n) {
        // -1 asks `drawTriangles` for as many triangles as the buffer holds from `first` on.
        c.drawTriangles(b, first, n.isNull() ? -1 : static_cast<int>(n.toInt()));
      }))
      .method("enable", &Context3D::enable)
      .method("disable", &Context3D::disable)
      .method("isEnabled", &Context3D::isEnabled)
      .method("dispose", &Context3D::dispose)
      .property("backBufferWidth", [](Context3D& c) { return c.backBufferWidth(); })
      .property("backBufferHeight", [](Context3D& c) { return c.backBufferHeight(); })
      .property("driverInfo", [](Context3D& c) { return c.driverInfo(); })
      .property("gpuMemory", [](Context3D& c) { return c.gpuMemory(); })
      .property("totalGPUMemory", [](Context3D& c) { return c.gpuMemory(); })
      .property("sourceFactor", [](Context3D& c) { return c.sourceFactor; })
      .property("destinationFactor", [](Context3D& c) { return c.destinationFactor; })
      .property("culling", [](Context3D& c) { return c.culling; })
      .property("disposed", [](Context3D& c) { return c.disposed; })
      .staticProperty("supportsVideoTexture", [] { return false; })
      .build();
  return info;
}
// clang-format on

std::shared_ptr<Context3D> Context3D::create(std::string* whyNot) {
  GLDevice* device = GLDevice::get(whyNot);
  if (!device) return nullptr;
  auto context = std::make_shared<Context3D>();
  context->attach(device);
  return context;
}

int64_t Context3D::totalGpuMemory() { return totalMemory().load(); }

// A register is four floats, hence the factor 4; the versions are one per register. They start at
// 0 and rise in `writeConstants`.
Context3D::Context3D() {
  vertexConstants_.values.assign(MAX_VERTEX_CONSTANTS * 4, 0.0f);
  vertexConstants_.versions.assign(MAX_VERTEX_CONSTANTS, 0);
  fragmentConstants_.values.assign(MAX_FRAGMENT_CONSTANTS * 4, 0.0f);
  fragmentConstants_.versions.assign(MAX_FRAGMENT_CONSTANTS, 0);
}

// An exception that leaves a destructor ends the program, so errors from the cleanup are
// swallowed.
Context3D::~Context3D() {
  try {
    dispose();
  } catch (const std::exception&) {
  }
}

// Creates the one vertex array and the sampler objects, one per texture unit, that the context
// keeps until `dispose`.
void Context3D::attach(GLDevice* device) {
  device_ = device;
  const GLFunctions& gl = device->gl();
  gl.GenVertexArrays(1, &vertexArray_);
  gl.GenSamplers(MAX_SAMPLERS, samplerObjects_);
  device->check("Context3D");
  // Desktop drivers give a bare version ("4.5 (Core Profile) Mesa ..."), ES drivers one that
  // already names it ("OpenGL ES 3.2 Mesa ...").
  const std::string version = device->version();
  driverInfo_ = (version.rfind("OpenGL", 0) == 0 ? version : "OpenGL " + version) + " (" +
                device->renderer() + ")";
}

// Checks that the context can be used, makes its GL context current and returns the device. The
// order matters: the disposed and null tests come before `device_` is used, and the thread test
// before the GL context is made current. When `claim` returns true, what this class remembers as
// bound can no longer be relied on, so it is forgotten and set again by the next draw.
GLDevice& Context3D::device(const char* operation) {
  if (disposed) throw Error(std::string(operation) + ": Context3D has been disposed");
  if (!device_) throw Error(std::string(operation) + ": Context3D has no OpenGL");
  if (!device_->onOwnerThread()) throw Error(std::string(operation) + ": Context3D can only be used on the main thread");
  device_->makeCurrent();
  if (device_->claim(this)) invalidateBindings();
  return *device_;
}

// Takes negative amounts for freed memory. Both sums move together, so whoever adds an amount has
// to subtract the same one later.
void Context3D::addGpuMemory(int64_t delta) {
  memory_ += delta;
  totalMemory() += delta;
}

// Forgets what is bound in OpenGL but keeps what the script has set, so the next draw puts it all
// back. Uniform values are not touched: they live in the program object, and the record of them is
// in the program's binding.
void Context3D::invalidateBindings() {
  boundProgram_ = nullptr;
  attributesDirty_ = true;
  vertexArrayBound_ = false;
  boundIndexBuffer_ = 0;
  for (Attribute& a : attributes_) a.applied = false;
  std::fill(std::begin(samplerApplied_), std::end(samplerApplied_), false);
  targetDirty_ = true;
  stateDirty_ = true;
}

// Binds at once, unlike `setProgram`, which waits for the draw. Recording it in `boundProgram_`
// keeps `drawTriangles` from taking another program for the current one.
void Context3D::useProgram(const Program3D& program) {
  device("useProgram").gl().UseProgram(program.glName());
  boundProgram_ = const_cast<Program3D*>(&program);
}

// The test keeps each capability in the list at most once, however often it is enabled.
void Context3D::enable(int capability) {
  if (!isEnabled(capability)) capabilities.push_back(capability);
}

void Context3D::disable(int capability) { std::erase(capabilities, capability); }

bool Context3D::isEnabled(int capability) const {
  return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

// --- back buffer ---

void Context3D::releaseBackBuffer() {
  // Calls OpenGL through `device_` without the checks in `device`, so the caller must have a
  // device and its context current. The names are set to 0 afterwards, which makes a second call
  // harmless and lets other methods test `backFramebuffer_` to see whether a buffer exists.
  const GLFunctions& gl = device_->gl();
  unsigned framebuffers[] = {backFramebuffer_, frontFramebuffer_, readFramebuffer_};
  for (unsigned f : framebuffers) {
    if (f) gl.DeleteFramebuffers(1, &f);
  }
  unsigned renderbuffers[] = {backColor_, backDepthStencil_, readColor_};
  for (unsigned r : renderbuffers) {
    if (r) gl.DeleteRenderbuffers(1, &r);
  }
  if (frontTexture_) gl.DeleteTextures(1, &frontTexture_);
  backFramebuffer_ = frontFramebuffer_ = readFramebuffer_ = backColor_ = backDepthStencil_ = readColor_ = 0;
  frontTexture_ = 0;
  frontWidth_ = frontHeight_ = 0;
  // `backBufferMemory_` also includes the resolve buffer that `drawToBitmapData` may have added,
  // so this one subtraction settles the whole account.
  addGpuMemory(-backBufferMemory_);
  backBufferMemory_ = 0;
}

// Replaces the back buffer and the front texture that receives presented frames. Bad arguments are
// refused before anything is freed, so they leave the old buffer in place. If the driver refuses
// the new one, the old one is already gone and the context is left without a back buffer. The last
// two parameters have no effect.
void Context3D::configureBackBuffer(int width, int height, int antiAlias, bool enableDepthAndStencil, bool, bool) {
  const char* op = "configureBackBuffer";
  GLDevice& dev = device(op);
  int limit = dev.maxTextureSize();
  if (width < 1 || height < 1 || width > limit || height > limit) {
    throw Error(std::string(op) + ": a back buffer of " + std::to_string(width) + "x" + std::to_string(height) +
                " is not possible (1 to " + std::to_string(limit) + " pixels a side)");
  }
  if (antiAlias < 0) throw Error(std::string(op) + ": antiAlias must not be negative");
  // Rounds the request up to a power of two from 2 to 16 and then down to what the device offers:
  // 3 becomes 4, 20 becomes 16, and 16 on a device with 8 becomes 8. A device that offers fewer
  // than 2 gives 0, a plain buffer.
  int samples = 0;
  if (antiAlias > 0) {
    samples = 2;
    while (samples < antiAlias && samples < 16) samples *= 2;
    samples = std::min(samples, std::max(dev.maxSamples(), 0));
    if (samples < 2) samples = 0;
  }
  const GLFunctions& gl = dev.gl();
  // A new buffer is drawn off the window until the stage compositor hands it the window again.
  toWindow_ = frameInWindow_ = frontStale_ = false;
  releaseBackBuffer();
  // Clears out earlier GL errors, so that the `drain` after the allocation reports on this buffer
  // alone.
  dev.drain();
  backWidth_ = width;
  backHeight_ = height;
  samples_ = samples;
  backDepth_ = enableDepthAndStencil;

  gl.GenFramebuffers(1, &backFramebuffer_);
  gl.BindFramebuffer(GL_FRAMEBUFFER, backFramebuffer_);
  gl.GenRenderbuffers(1, &backColor_);
  gl.BindRenderbuffer(GL_RENDERBUFFER, backColor_);
  if (samples) {
    gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
  } else {
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  }
  // Attaches the colour storage; depth and stencil share one 24+8 bit buffer with the same sample
  // count, as a framebuffer needs matching counts to be complete.
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor_);
  if (enableDepthAndStencil) {
    gl.GenRenderbuffers(1, &backDepthStencil_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, backDepthStencil_);
    if (samples) {
      gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    } else {
      gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    }
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backDepthStencil_);
  }
  // The status has to be read here, while this framebuffer is still bound; the front one is bound
  // further down and gets its own check.
  GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);

  gl.GenTextures(1, &frontTexture_);
  gl.BindTexture(GL_TEXTURE_2D, frontTexture_);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minification filter expects mipmaps, and a texture without them would be
  // incomplete; nearest filtering and a top level of 0 avoid that.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.GenFramebuffers(1, &frontFramebuffer_);
  gl.BindFramebuffer(GL_FRAMEBUFFER, frontFramebuffer_);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTexture_, 0);
  GLenum frontStatus = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  // The calls above changed the framebuffer and the texture of the active unit behind the cached
  // state, so the cache is dropped before anything relies on it.
  invalidateBindings();

  int64_t pixels = static_cast<int64_t>(width) * height;
  // Four bytes a pixel and sample for colour, the same again for depth and stencil, plus four a
  // pixel for the front texture. 800x600 with depth takes 3,840,000 + 1,920,000 = 5,760,000 bytes;
  // with 4 samples the first part grows to 15,360,000.
  backBufferMemory_ = pixels * 4 * std::max(samples, 1) * (enableDepthAndStencil ? 2 : 1) + pixels * 4;
  addGpuMemory(backBufferMemory_);
  bool failed = dev.drain() || status != GL_FRAMEBUFFER_COMPLETE || frontStatus != GL_FRAMEBUFFER_COMPLETE;
  if (failed) {
    // Frees the new objects and takes their memory off the account again; with the framebuffer
    // name back at 0, later calls report that the buffer is not configured.
    releaseBackBuffer();
    backWidth_ = backHeight_ = 0;
    throw Error(std::string(op) + ": the driver refuses a back buffer of " + std::to_string(width) + "x" +
                std::to_string(height) + (samples ? " with " + std::to_string(samples) + " samples" : ""));
  }
  // The new buffer starts cleared, and the stage shows it as such until the next present.
  clear(0, 0, 0, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer_);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFramebuffer_);
  // A blit obeys the scissor test, which `clear` has just switched off.
  gl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  frontWidth_ = width;
  frontHeight_ = height;
  targetDirty_ = true;
  dev.check(op);
}

// Binds the target chosen by the last render-to call, if it may have changed. It must run before
// `applyState`, because winding and scissor depend on whether the target is the window; that is
// also why it marks the state dirty.
void Context3D::applyTarget() {
  if (!targetDirty_) return;
  const GLFunctions& gl = device_->gl();
  // For a texture, `setRenderToTexture` has already stored the framebuffer and the size.
  if (renderTexture_) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer_);
  } else {
    // Drawing over a presented frame the window has not shown: the frame is kept first.
    if (frameInWindow_) keepWindowFrame();
    // (A frame the window shows and keeps in its back buffer gives way to the next one.)
    targetFramebuffer_ = toWindow_ ? 0 : backFramebuffer_;
    targetWidth_ = backWidth_;
    targetHeight_ = backHeight_;
    gl.BindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer_);
  }
  gl.Viewport(0, 0, targetWidth_, targetHeight_);
  targetDirty_ = false;
  stateDirty_ = true;
}

// Clears the whole target, whatever masks and scissor the script has set.
void Context3D::clear(double red, double green, double blue, double alpha, double depth, unsigned stencil,
                      unsigned mask) {
  const char* op = "clear";
  GLDevice& dev = device(op);
  if (!renderTexture_ && !backFramebuffer_) throw Error("clear: the back buffer is not configured (configureBackBuffer)");
  applyTarget();
  const GLFunctions& gl = dev.gl();
  // glClear obeys the colour, depth and stencil masks and the scissor, so they are opened first.
  // This overwrites what `applyState` had set, hence the dirty flag after the clear.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.DepthMask(GL_TRUE);
  gl.StencilMask(0xFF);
  gl.Disable(GL_SCISSOR_TEST);
  auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  gl.ClearColor(unit(red), unit(green), unit(blue), unit(alpha));
  gl.ClearDepthf(unit(depth));
  gl.ClearStencil(static_cast<GLint>(stencil & 0xFF));
  // `mask` uses OpenGL's own bit values; other bits are dropped, as glClear would raise an error
  // for them.
  gl.Clear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  stateDirty_ = true;
  dev.check(op);
}

// Ends the frame. Off the window, the back buffer is copied into the front texture, and the same
// blit resolves a multisampled buffer. In the window nothing is copied: `frameInWindow_` records
// that the frame exists only there, and `applyTarget` saves it before the next drawing covers it.
void Context3D::present() {
  const char* op = "present";
  GLDevice& dev = device(op);
  if (!backFramebuffer_) throw Error("present: the back buffer is not configured (configureBackBuffer)");
  const GLFunctions& gl = dev.gl();
  // The scissor would clip the blit to the script's rectangle and leave the rest of the old frame
  // in the front texture.
  gl.Disable(GL_SCISSOR_TEST);
  frontStale_ = false;
  if (toWindow_) {
    // The frame stays in the window's back buffer, which the stage shows as it is.
    frameInWindow_ = true;
  } else {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer_);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFramebuffer_);
    gl.BlitFramebuffer(0, 0, backWidth_, backHeight_, 0, 0, backWidth_, backHeight_,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  frontWidth_ = backWidth_;
  frontHeight_ = backHeight_;
  // Makes the next draw or clear pass through `applyTarget` again, both to rebind the framebuffer
  // and to save a frame left in the window.
  targetDirty_ = true;
  stateDirty_ = true;
  ++presented_;
  dev.check(op);
}

bool Context3D::canDrawToWindow(int windowWidth, int windowHeight,
                                bool windowHasDepthStencil) const {
  // The window can stand in for the back buffer if it is a match: the same size, no multisampling
  // asked for, and a depth and stencil buffer if the context was configured with one.
  return device_ && !disposed && backFramebuffer_ && samples_ == 0 && backWidth_ == windowWidth &&
         backHeight_ == windowHeight && (!backDepth_ || windowHasDepthStencil);
}

void Context3D::setDrawsToWindow(bool on) {
  if (on == toWindow_ || !device_ || disposed) return;
  // The frame has to be fetched while the window still holds it; once `toWindow_` is false,
  // drawing goes to the own framebuffer.
  if (!on) keepWindowFrame();
  toWindow_ = on;
  targetDirty_ = true;
  stateDirty_ = true;
}

void Context3D::keepWindowFrame() {
  // Copies the window's frame into the front texture when either flag says the texture lacks it,
  // and does nothing otherwise. It uses `device_` directly, so the GL context must already be
  // current.
  if (!frameInWindow_ && !frontStale_) return;
  const GLFunctions& gl = device_->gl();
  gl.Disable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFramebuffer_);
  // The window is stored bottom row first, the front texture top row first.
  gl.BlitFramebuffer(0, 0, backWidth_, backHeight_, 0, backHeight_, backWidth_, 0,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
  frameInWindow_ = frontStale_ = false;
  targetDirty_ = true;
  stateDirty_ = true;
}

// Copies the back buffer's current content into the bitmap, from the top left corner and as far as
// both reach; pixels of a larger bitmap beyond that stay as they are. The rendering target the
// script chose does not matter here.
void Context3D::drawToBitmapData(const display::BitmapDataPtr& destination) {
  const char* op = "drawToBitmapData";
  GLDevice& dev = device(op);
  if (!destination) throw Error("drawToBitmapData: no bitmap data");
  destination->check();
  if (!backFramebuffer_) throw Error("drawToBitmapData: the back buffer is not configured (configureBackBuffer)");
  const GLFunctions& gl = dev.gl();
  unsigned source = toWindow_ ? 0 : backFramebuffer_;
  gl.Disable(GL_SCISSOR_TEST);
  if (samples_ && !toWindow_) {
    // A multisampled buffer cannot be read: resolve it into a plain one first.
    if (!readFramebuffer_) {
      gl.GenFramebuffers(1, &readFramebuffer_);
      gl.GenRenderbuffers(1, &readColor_);
      gl.BindRenderbuffer(GL_RENDERBUFFER, readColor_);
      gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, backWidth_, backHeight_);
      gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
      gl.BindFramebuffer(GL_FRAMEBUFFER, readFramebuffer_);
      gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, readColor_);
      int64_t bytes = static_cast<int64_t>(backWidth_) * backHeight_ * 4;
      // Counted in both sums so that `releaseBackBuffer` later subtracts it with the rest.
      backBufferMemory_ += bytes;
      addGpuMemory(bytes);
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, backFramebuffer_);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, readFramebuffer_);
    gl.BlitFramebuffer(0, 0, backWidth_, backHeight_, 0, 0, backWidth_, backHeight_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    source = readFramebuffer_;
  }
  // The smaller of the two sizes keeps the reads inside the framebuffer and the writes inside the
  // bitmap.
  int w = std::min(backWidth_, destination->width()), h = std::min(backHeight_, destination->height());
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // The window's framebuffer has its top row last: the top `h` rows are read, then turned.
  gl.ReadPixels(0, toWindow_ ? backHeight_ - h : 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  targetDirty_ = true;
  stateDirty_ = true;
  dev.check(op);
  cairo_surface_t* surface = destination->surface();
  // Cairo asks for a flush before its pixels are touched directly and for a dirty mark afterwards;
  // without them it may go on using cached content.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  bool opaque = !destination->transparent();
  // Row 0 of the buffer is the top row (see the class comment).
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    // Window rows arrive bottom first, so with `h` = 400 bitmap row 0 takes row 399 of what was
    // read.
    const uint8_t* p = rgba.data() + static_cast<size_t>(toWindow_ ? h - 1 - y : y) * w * 4;
    for (int x = 0; x < w; ++x, p += 4) {
      uint32_t a = opaque ? 255 : p[3];
      // Cairo's pixels are premultiplied, with alpha in the top byte: red 200 at alpha 128 is
      // stored as 25600 / 255 = 100. For an opaque bitmap alpha counts as 255 and the colours pass
      // unchanged.
      uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  destination->markChanged();
}

// --- resources ---

VertexBuffer3DPtr Context3D::createVertexBuffer(int numVertices, int data32PerVertex, const std::string& bufferUsage) {
  device("createVertexBuffer");
  if (numVertices < 1 || numVertices > (1 << 24)) {
    throw Error("createVertexBuffer: " + std::to_string(numVertices) + " vertices (1 to 16777216)");
  }
  if (data32PerVertex < 1 || data32PerVertex > 64) {
    throw Error("createVertexBuffer: " + std::to_string(data32PerVertex) + " values a vertex (1 to 64)");
  }
  if (bufferUsage != "staticDraw" && bufferUsage != "dynamicDraw") {
    throw Error("createVertexBuffer: unknown buffer usage " + bufferUsage);
  }
  return std::make_shared<VertexBuffer3D>(*this, numVertices, data32PerVertex, bufferUsage == "dynamicDraw");
}

// The count limits the length of the buffer, not the index values: `drawTriangles` reads 16-bit
// indices, so a vertex number goes up to 65535.
IndexBuffer3DPtr Context3D::createIndexBuffer(int numIndices, const std::string& bufferUsage) {
  device("createIndexBuffer");
  if (numIndices < 1 || numIndices > (1 << 24)) {
    throw Error("createIndexBuffer: " + std::to_string(numIndices) + " indices (1 to 16777216)");
  }
  if (bufferUsage != "staticDraw" && bufferUsage != "dynamicDraw") {
    throw Error("createIndexBuffer: unknown buffer usage " + bufferUsage);
  }
  return std::make_shared<IndexBuffer3D>(*this, numIndices, bufferUsage == "dynamicDraw");
}

TexturePtr Context3D::createTexture(int width, int height, TextureFormat format, bool rtt, int streamingLevels) {
  device("createTexture");
  return std::make_shared<Texture>(*this, width, height, format, rtt, streamingLevels);
}

CubeTexturePtr Context3D::createCubeTexture(int size, TextureFormat format, bool rtt, int streamingLevels) {
  device("createCubeTexture");
  return std::make_shared<CubeTexture>(*this, size, format, rtt, streamingLevels);
}

RectangleTexturePtr Context3D::createRectangleTexture(int width, int height, TextureFormat format, bool rtt) {
  device("createRectangleTexture");
  return std::make_shared<RectangleTexture>(*this, width, height, format, rtt);
}

Program3DPtr Context3D::createProgram() {
  device("createProgram");
  return std::make_shared<Program3D>(*this);
}

// --- draw state ---

void Context3D::setProgram(const Program3DPtr& program) {
  device("setProgram");
  if (program) program->owner("setProgram");
  if (program && &program->owner("setProgram") != this) throw Error("setProgram: the program belongs to another context");
  program_ = program;
}

// Records where attribute `index` gets its data; a null buffer unsets it. The GL pointer is set by
// `syncAttributes` at the next draw.
void Context3D::setVertexBufferAt(int index, const VertexBuffer3DPtr& buffer, int bufferOffset, VertexFormat format) {
  const char* op = "setVertexBufferAt";
  device(op);
  if (index < 0 || index >= MAX_ATTRIBUTES) {
    throw Error(std::string(op) + ": index " + std::to_string(index) + " is outside 0.." + std::to_string(MAX_ATTRIBUTES - 1));
  }
  Attribute& a = attributes_[index];
  if (buffer) {
    if (&buffer->owner(op) != this) throw Error(std::string(op) + ": the buffer belongs to another context");
    // Offsets and sizes count 32-bit values. Four bytes fit in one such value, so Bytes4 takes 1;
    // other formats take one per component. In a vertex of 8 values, a four-float format fits at
    // offset 4 but not at 5, where it would need 9.
    int size = format == VertexFormat::Bytes4 ? 1 : componentsOf(format);
    if (bufferOffset < 0 || bufferOffset + size > buffer->data32PerVertex()) {
      throw Error(std::string(op) + ": offset " + std::to_string(bufferOffset) + " with " + std::to_string(size) +
                  " values is past the " + std::to_string(buffer->data32PerVertex()) + " values of a vertex");
    }
  }
  // Setting the same thing again leaves the flags alone and so saves the next draw the work.
  if (a.buffer == buffer && a.offset == bufferOffset && a.format == format) return;
  a.buffer = buffer;
  a.offset = bufferOffset;
  a.format = format;
  a.applied = false;
  attributesDirty_ = true;
}

// Copies whole registers of four floats into this context's store; `syncConstants` sends them on
// at the next draw. `data` must hold four floats for each register. A count of 0 changes nothing.
void Context3D::writeConstants(ProgramType type, int firstRegister, const float* data, int numRegisters) {
  Constants& c = type == ProgramType::Vertex ? vertexConstants_ : fragmentConstants_;
  int limit = static_cast<int>(c.versions.size());
  if (firstRegister < 0 || numRegisters < 0 || firstRegister + numRegisters > limit) {
    throw Error("setProgramConstants: registers " + registerName(type, firstRegister) + " to " +
                registerName(type, firstRegister + numRegisters - 1) + " are outside 0.." + std::to_string(limit - 1));
  }
  // Only registers whose values change get a new version: a program that holds them already
  // is not sent them again.
  float* values = c.values.data() + static_cast<size_t>(firstRegister) * 4;
  bool ticked = false;
  for (int r = 0; r < numRegisters; ++r, values += 4, data += 4) {
    // Compares the bits of the 16 bytes rather than the numbers, so 0.0 and -0.0 count as
    // different while an identical NaN counts as unchanged.
    if (std::memcmp(values, data, 16) == 0) continue;
    std::memcpy(values, data, 16);
    // The clock moves once per call, and only if some register changed. Programs compare it with
    // the clock they last saw, so a call that changes nothing costs them nothing.
    if (!ticked) ++c.clock, ticked = true;
    c.versions[static_cast<size_t>(firstRegister + r)] = c.clock;
  }
}

void Context3D::setProgramConstantsFromVector(ProgramType type, int firstRegister, const std::vector<double>& data,
                                              int numRegisters) {
  device("setProgramConstantsFromVector");
  // Rounds up to whole registers: 6 values make (6 + 3) / 4 = 2 registers.
  if (numRegisters < 0) numRegisters = static_cast<int>((data.size() + 3) / 4);
  // Too few values are accepted just when they end inside the last register. With 6 values a count
  // of 2 passes and the last two components become 0, while a count of 3 throws. Values beyond the
  // count are ignored.
  if (data.size() < static_cast<size_t>(numRegisters) * 4 && !(numRegisters == static_cast<int>((data.size() + 3) / 4))) {
    throw Error("setProgramConstantsFromVector: " + std::to_string(numRegisters) + " registers need " +
                std::to_string(numRegisters * 4) + " values, the vector holds " + std::to_string(data.size()));
  }
  std::vector<float> floats(static_cast<size_t>(numRegisters) * 4, 0.0f);
  for (size_t i = 0; i < floats.size() && i < data.size(); ++i) floats[i] = static_cast<float>(data[i]);
  writeConstants(type, firstRegister, floats.data(), numRegisters);
}

// Skips the conversion and the length check of the vector form, so the caller has to supply
// `numRegisters` times 4 floats.
void Context3D::setProgramConstantsFromFloats(ProgramType type, int firstRegister, const float* data, int numRegisters) {
  device("setProgramConstantsFromVector");
  writeConstants(type, firstRegister, data, numRegisters);
}

void Context3D::setProgramConstantsFromMatrix(ProgramType type, int firstRegister, const display::Matrix3D& m,
                                              bool transposedMatrix) {
  device("setProgramConstantsFromMatrix");
  // Four registers are written from `firstRegister` on. For register 1, transposed takes raw 1, 5,
  // 9 and 13, otherwise raw 4 to 7. The choice matters because the matrix instructions take the
  // dot product with one register after another.
  float f[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Register r holds row r (transposed) or column r.
      f[r * 4 + c] = static_cast<float>(transposedMatrix ? m.raw[c * 4 + r] : m.raw[r * 4 + c]);
    }
  }
  writeConstants(type, firstRegister, f, 4);
}

void Context3D::setTextureAt(int sampler, const TextureBasePtr& texture) {
  const char* op = "setTextureAt";
  device(op);
  if (sampler < 0 || sampler >= MAX_SAMPLERS) {
    throw Error(std::string(op) + ": sampler " + std::to_string(sampler) + " is outside 0.." + std::to_string(MAX_SAMPLERS - 1));
  }
  if (texture && &texture->owner(op) != this) throw Error(std::string(op) + ": the texture belongs to another context");
  // A new texture must be bound again even if its sampling state equals that of the old one.
  if (textures_[sampler] != texture) samplerApplied_[sampler] = false;
  textures_[sampler] = texture;
}

void Context3D::setSamplerStateAt(int sampler, WrapMode wrap, TextureFilter filter, MipFilter mipfilter) {
  const char* op = "setSamplerStateAt";
  device(op);
  if (sampler < 0 || sampler >= MAX_SAMPLERS) {
    throw Error(std::string(op) + ": sampler " + std::to_string(sampler) + " is outside 0.." + std::to_string(MAX_SAMPLERS - 1));
  }
  // Takes precedence over the flags in the program's `tex` instructions. No dirty flag is needed,
  // as `syncSamplers` compares the state with the applied one on each draw.
  samplerOverride_[sampler] = SamplerState{wrap, filter, mipfilter, 0};
}

void Context3D::setDepthTest(bool depthMask, int passCompareMode) {
  device("setDepthTest");
  if (passCompareMode < 0 || passCompareMode > 7) throw Error("setDepthTest: unknown compare mode " + std::to_string(passCompareMode));
  depthMask_ = depthMask;
  depthCompare_ = passCompareMode;
  stateDirty_ = true;
}

void Context3D::setBlendFactors(int source, int destination) {
  if (!isBlendFactor(source) || !isBlendFactor(destination)) {
    // Names the bad factor, and the source when both are bad.
    throw Error("setBlendFactors: unknown blend factor " + std::to_string(isBlendFactor(source) ? destination : source));
  }
  // The factors can be set on a context that has no device yet; with one, the usual checks apply.
  // They are stored as OpenGL's own values and go to glBlendFunc unchanged.
  if (device_) device("setBlendFactors");
  sourceFactor = source;
  destinationFactor = destination;
  stateDirty_ = true;
}

void Context3D::setColorMask(bool red, bool green, bool blue, bool alpha) {
  device("setColorMask");
  colorMask_[0] = red;
  colorMask_[1] = green;
  colorMask_[2] = blue;
  colorMask_[3] = alpha;
  stateDirty_ = true;
}

void Context3D::setCulling(int face) {
  if (face < 0 || face > 3) throw Error("setCulling: unknown triangle face " + std::to_string(face));
  // The face can be recorded without a device or after disposal, since `culling` is a plain member
  // until `applyState` reads it.
  if (device_ && !disposed) device("setCulling");
  culling = face;
  stateDirty_ = true;
}

void Context3D::setScissorRectangle(const display::RectanglePtr& rectangle) {
  device("setScissorRectangle");
  // Null switches the scissor off, whereas an empty rectangle keeps it on and lets nothing
  // through. Fractions are cut off, so 10.7 becomes 10, and negative sizes become 0 because
  // glScissor raises an error for them.
  if (!rectangle) {
    scissor_.reset();
  } else {
    scissor_ = std::array<int, 4>{static_cast<int>(rectangle->x), static_cast<int>(rectangle->y),
                                  std::max(0, static_cast<int>(rectangle->width)),
                                  std::max(0, static_cast<int>(rectangle->height))};
  }
  stateDirty_ = true;
}

void Context3D::setStencilActions(int triangleFace, int compareMode, StencilAction pass, StencilAction depthFail,
                                  StencilAction fail) {
  device("setStencilActions");
  if (triangleFace < 0 || triangleFace > 3) throw Error("setStencilActions: unknown triangle face " + std::to_string(triangleFace));
  if (compareMode < 0 || compareMode > 7) throw Error("setStencilActions: unknown compare mode " + std::to_string(compareMode));
  stencilFace_ = triangleFace;
  stencilCompare_ = compareMode;
  stencilPass_ = pass;
  stencilDepthFail_ = depthFail;
  stencilFail_ = fail;
  stateDirty_ = true;
}

void Context3D::setStencilReferenceValue(unsigned referenceValue, unsigned readMask, unsigned writeMask) {
  device("setStencilReferenceValue");
  // The stencil buffer has 8 bits, so the reference value and both masks are cut to that.
  stencilRef_ = referenceValue & 0xFF;
  stencilRead_ = readMask & 0xFF;
  stencilWrite_ = writeMask & 0xFF;
  stateDirty_ = true;
}

void Context3D::setRenderToTexture(const TextureBasePtr& texture, bool enableDepthAndStencil, int, int surfaceSelector,
                                   int colorOutputIndex) {
  const char* op = "setRenderToTexture";
  device(op);
  if (!texture) throw Error("setRenderToTexture: no texture");
  if (&texture->owner(op) != this) throw Error("setRenderToTexture: the texture belongs to another context");
  if (colorOutputIndex != 0) throw Error("setRenderToTexture: only colour output 0 is supported");
  // Asked for before any member changes, so if this throws, the previous target stays in force.
  // The binding itself waits for `applyTarget`, which also sets the viewport to the size stored
  // here. The unnamed integer parameter has no effect.
  targetFramebuffer_ = texture->framebuffer(surfaceSelector, enableDepthAndStencil);
  renderTexture_ = texture;
  renderFace_ = surfaceSelector;
  renderDepth_ = enableDepthAndStencil;
  targetWidth_ = texture->width();
  targetHeight_ = texture->height();
  targetDirty_ = true;
}

void Context3D::setRenderToBackBuffer() {
  device("setRenderToBackBuffer");
  // The framebuffer is not chosen here, because by the next draw `toWindow_` may have changed;
  // `applyTarget` decides then.
  renderTexture_ = nullptr;
  targetDirty_ = true;
}

// Sends the recorded depth, blend, mask, culling, scissor and stencil settings as one block when
// something has marked them dirty. It reads the target's height and kind, so `applyTarget` has to
// run first.
void Context3D::applyState() {
  if (!stateDirty_) return;
  const GLFunctions& gl = device_->gl();
  // Stays on even for a compare mode that lets everything pass, because OpenGL writes no depth
  // while the test is disabled.
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthMask(depthMask_ ? GL_TRUE : GL_FALSE);
  gl.DepthFunc(glCompareFunc(depthCompare_));
  // 1 and 0 are OpenGL's ONE and ZERO: the source replaces the target, so blending can be off.
  if (sourceFactor == 1 && destinationFactor == 0) {
    gl.Disable(GL_BLEND);
  } else {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(static_cast<GLenum>(sourceFactor), static_cast<GLenum>(destinationFactor));
  }
  gl.ColorMask(colorMask_[0], colorMask_[1], colorMask_[2], colorMask_[3]);
  // Targets are stored upside down against OpenGL's convention, which turns the framework's
  // clockwise front faces into OpenGL's counter-clockwise ones; the window is stored the
  // OpenGL way, so there they stay clockwise.
  bool window = windowTarget();
  gl.FrontFace(window ? GL_CW : GL_CCW);
  if (culling == TriangleFace::NONE) {
    gl.Disable(GL_CULL_FACE);
  } else {
    gl.Enable(GL_CULL_FACE);
    gl.CullFace(glFace(culling));
  }
  if (scissor_) {
    gl.Enable(GL_SCISSOR_TEST);
    const std::array<int, 4>& r = *scissor_;
    // The script counts y from the top, the window from the bottom. In a target 600 high, a
    // rectangle at y 50 with height 100 starts at 600 - 50 - 100 = 450.
    gl.Scissor(r[0], window ? targetHeight_ - r[1] - r[3] : r[1], r[2], r[3]);
  } else {
    gl.Disable(GL_SCISSOR_TEST);
  }
  // A test that passes and keeps the stored value in every case has no effect, so stencilling is
  // enabled when at least one setting departs from that.
  bool stencil = stencilCompare_ != CompareMode::ALWAYS || stencilPass_ != StencilAction::Keep ||
                 stencilDepthFail_ != StencilAction::Keep || stencilFail_ != StencilAction::Keep;
  if (stencil) {
    gl.Enable(GL_STENCIL_TEST);
    GLenum face = stencilFace_ == TriangleFace::NONE ? GL_FRONT_AND_BACK : glFace(stencilFace_);
    gl.StencilFuncSeparate(face, glCompareFunc(stencilCompare_), static_cast<GLint>(stencilRef_), stencilRead_);
    // OpenGL takes the actions in the order stencil fail, depth fail, pass, the reverse of
    // `setStencilActions`.
    gl.StencilOpSeparate(face, glStencilOp(stencilFail_), glStencilOp(stencilDepthFail_), glStencilOp(stencilPass_));
    gl.StencilMask(stencilWrite_);
  } else {
    gl.Disable(GL_STENCIL_TEST);
  }
  stateDirty_ = false;
}

// Sends the program the constants that changed since it last drew. glUniform writes to the program
// in use, so `program_` must already be bound.
void Context3D::syncConstants(Program3D::Binding& binding) {
  const GLFunctions& gl = device_->gl();
  if (binding.syncedBy != this) {
    // The clocks are this context's: a program's first draw here compares every register.
    binding.vcClock = binding.fcClock = ~uint64_t{0};
    binding.syncedBy = this;
  }
  auto sync = [&](Constants& c, const std::vector<int>& locations, std::vector<uint64_t>& synced,
                  uint64_t& clock) {
    // An equal clock means no register has changed since the last sync, which spares the
    // comparison of each one.
    if (clock == c.clock) return;
    clock = c.clock;
    // The program may declare fewer registers than the context holds; changes beyond its last one
    // are skipped. `synced` must have an entry for each location.
    int n = std::min(static_cast<int>(locations.size()), static_cast<int>(c.versions.size()));
    // Finds the first and last changed register and sends the span between them in one call: if 3
    // and 7 changed, registers 3 to 7 go out, five in all. Those between them are sent again with
    // the values they have, which does no harm.
    int lo = -1, hi = -1;
    for (int r = 0; r < n; ++r) {
      if (c.versions[r] != synced[r]) {
        if (lo < 0) lo = r;
        hi = r;
      }
    }
    if (lo < 0) return;
    // Locations of an array's elements follow each other in every driver we meet, but the
    // rule only promises that a count from an element's own location is honoured.
    gl.Uniform4fv(locations[lo], hi - lo + 1, c.values.data() + static_cast<size_t>(lo) * 4);
    std::copy(c.versions.begin() + lo, c.versions.begin() + hi + 1, synced.begin() + lo);
  };
  sync(vertexConstants_, binding.vcLocations, binding.vcSynced, binding.vcClock);
  sync(fragmentConstants_, binding.fcLocations, binding.fcSynced, binding.fcClock);
}

// Points the attributes in `used` at their buffers, disables the rest, and returns the vertex
// count of the smallest buffer read. The vertex array must be bound, because it stores these
// settings. If this throws, `drawTriangles` has not yet cleared `attributesDirty_`, so the next
// draw tries again.
void Context3D::syncAttributes(uint32_t used, int& maxVertices) {
  const GLFunctions& gl = device_->gl();
  // With no attribute in use there is no buffer to limit the vertices, so the value is larger than
  // any 16-bit index.
  maxVertices = 1 << 30;
  for (int n = 0; n < MAX_ATTRIBUTES; ++n) {
    bool wanted = used >> n & 1;
    Attribute& a = attributes_[n];
    if (!wanted) {
      // An attribute left enabled would still make OpenGL fetch from the buffer of an earlier
      // program.
      if (enabledAttributes_ >> n & 1) gl.DisableVertexAttribArray(static_cast<GLuint>(n));
      enabledAttributes_ &= ~(1u << n);
      continue;
    }
    if (!a.buffer) {
      throw Error("drawTriangles: the program reads va" + std::to_string(n) +
                  ", which has no vertex buffer (setVertexBufferAt)");
    }
    if (a.buffer->disposed()) throw Error("drawTriangles: the vertex buffer at va" + std::to_string(n) + " has been disposed");
    maxVertices = std::min(maxVertices, a.buffer->numVertices());
    if (!a.applied) {
      // Both are turned from 32-bit values into bytes: 8 values a vertex make a stride of 32,
      // offset 3 becomes 12.
      GLsizei stride = a.buffer->data32PerVertex() * 4;
      auto offset = reinterpret_cast<const void*>(static_cast<intptr_t>(a.offset) * 4);
      // glVertexAttribPointer takes the buffer bound at that moment, so the bind has to come
      // directly before it.
      gl.BindBuffer(GL_ARRAY_BUFFER, a.buffer->glName());
      if (a.format == VertexFormat::Bytes4) {
        // The bytes are normalised: 0 to 255 reaches the shader as 0.0 to 1.0.
        gl.VertexAttribPointer(static_cast<GLuint>(n), 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset);
      } else {
        gl.VertexAttribPointer(static_cast<GLuint>(n), componentsOf(a.format), GL_FLOAT, GL_FALSE, stride, offset);
      }
      a.applied = true;
    }
    if (!(enabledAttributes_ >> n & 1)) gl.EnableVertexAttribArray(static_cast<GLuint>(n));
    enabledAttributes_ |= 1u << n;
  }
}

// Writes the state into the unit's sampler object, which takes the place of the texture's own
// parameters while it is bound. One texture can thus be read in different ways on different units.
void Context3D::applySampler(int unit, const SamplerState& s, bool cube) {
  const GLFunctions& gl = device_->gl();
  GLuint sampler = samplerObjects_[unit];
  auto wrap = [](bool repeat) { return repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE; };
  bool repeatU = s.wrap == WrapMode::Repeat || s.wrap == WrapMode::RepeatUClampV;
  bool repeatV = s.wrap == WrapMode::Repeat || s.wrap == WrapMode::ClampURepeatV;
  gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(repeatU));
  gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(repeatV));
  gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, cube ? GL_CLAMP_TO_EDGE : wrap(repeatV));
  // Every filter but Nearest counts as linear here, the anisotropic ones included.
  bool linear = s.filter != TextureFilter::Nearest;
  // The minification filter joins two choices, within a level and between levels. Without mipmaps
  // the plain form stays; linear with nearest mipmaps gives GL_LINEAR_MIPMAP_NEAREST.
  GLint min = linear ? GL_LINEAR : GL_NEAREST;
  if (s.mip == MipFilter::Nearest) min = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (s.mip == MipFilter::Linear) min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, min);
  gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  if (!device_->isES()) gl.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, s.lodBias);
}

// Checks the texture of each unit the program reads and binds it if the texture or its state has
// changed. The checks run on every draw, since a texture can be disposed or become the render
// target between two draws.
void Context3D::syncSamplers(Program3D::Binding& binding) {
  const GLFunctions& gl = device_->gl();
  // Each turn takes the lowest set bit and then clears it: for 0b101 the units are 0 and then 2.
  for (uint32_t units = binding.samplers; units; units &= units - 1) {
    int unit = std::countr_zero(units);
    const TextureBasePtr& t = textures_[unit];
    if (!t) throw Error("drawTriangles: sampler fs" + std::to_string(unit) + " has no texture (setTextureAt)");
    if (t->disposed()) throw Error("drawTriangles: the texture at fs" + std::to_string(unit) + " has been disposed");
    bool cube = binding.cubeSamplers >> unit & 1;
    if (t->isCube() != cube) {
      throw Error("drawTriangles: sampler fs" + std::to_string(unit) + " reads a " + (cube ? "cube" : "2D") +
                  " texture, the texture set there is " + (t->isCube() ? "a cube" : "2D"));
    }
    // Reading a texture while drawing into it gives undefined results in OpenGL.
    if (t == renderTexture_) throw Error("drawTriangles: the texture at fs" + std::to_string(unit) + " is the render target");
    // A state set by the script comes first, then the one in the program's bytecode, then the
    // defaults.
    SamplerState state = samplerOverride_[unit] ? *samplerOverride_[unit]
                         : (binding.agalSamplerState >> unit & 1) ? binding.samplerState[unit]
                                                                  : SamplerState{};
    if (!samplerApplied_[unit] || !(appliedSampler_[unit] == state)) {
      gl.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      gl.BindTexture(t->glTarget(), t->glName());
      gl.BindSampler(static_cast<GLuint>(unit), samplerObjects_[unit]);
      applySampler(unit, state, cube);
      appliedSampler_[unit] = state;
      samplerApplied_[unit] = true;
    }
  }
}

// Checks its arguments, brings OpenGL up to date and draws. The order of the steps counts: target
// before state, the vertex array before attributes and index buffer, the program before its
// uniforms.
void Context3D::drawTriangles(const IndexBuffer3DPtr& indexBuffer, int firstIndex, int numTriangles) {
  const char* op = "drawTriangles";
  GLDevice& dev = device(op);
  if (!renderTexture_ && !backFramebuffer_) throw Error("drawTriangles: the back buffer is not configured (configureBackBuffer)");
  if (!program_) throw Error("drawTriangles: no program is set (setProgram)");
  if (program_->disposed()) throw Error("drawTriangles: the program has been disposed");
  if (!program_->linked()) throw Error("drawTriangles: the program has no code (upload)");
  if (!indexBuffer) throw Error("drawTriangles: no index buffer");
  if (&indexBuffer->owner(op) != this) throw Error("drawTriangles: the index buffer belongs to another context");
  int available = indexBuffer->numIndices() - firstIndex;
  if (firstIndex < 0 || available < 0) {
    throw Error("drawTriangles: first index " + std::to_string(firstIndex) + " is outside the buffer's " +
                std::to_string(indexBuffer->numIndices()));
  }
  // Takes the whole triangles left and ignores a remainder: 11 indices from index 1 on leave 10,
  // which make 3 triangles.
  if (numTriangles < 0) numTriangles = available / 3;
  // Widened to 64 bits because a large count times 3 would overflow an int and could slip past the
  // test.
  if (static_cast<int64_t>(numTriangles) * 3 > available) {
    throw Error("drawTriangles: " + std::to_string(numTriangles) + " triangles from index " + std::to_string(firstIndex) +
                " are past the buffer's " + std::to_string(indexBuffer->numIndices()) + " indices");
  }
  const GLFunctions& gl = dev.gl();
  applyTarget();
  applyState();
  if (!vertexArrayBound_) {
    gl.BindVertexArray(vertexArray_);
    vertexArrayBound_ = true;
    // The index buffer binding belongs to the vertex array, so what was recorded for another one
    // no longer counts.
    boundIndexBuffer_ = 0;
  }
  Program3D::Binding& binding = program_->binding();
  if (boundProgram_ != program_.get()) {
    gl.UseProgram(program_->glName());
    boundProgram_ = program_.get();
  }
  // Off-window targets are stored top row first and need y flipped, the window does not. The value
  // last sent is kept with the program, as uniforms are program state, so switching targets
  // resends it once per program.
  float clipY = windowTarget() ? 1.0f : -1.0f;
  if (binding.clipY != clipY && binding.clipYLocation >= 0) {
    gl.Uniform1f(binding.clipYLocation, clipY);
    binding.clipY = clipY;
  }
  // The wanted set is compared as well as the flag, because another program may read other
  // attributes from unchanged buffers.
  if (attributesDirty_ || attributesUsed_ != binding.attributes) {
    syncAttributes(binding.attributes, attributesMaxVertices_);
    attributesUsed_ = binding.attributes;
    attributesDirty_ = false;
  }
  int maxVertices = attributesMaxVertices_;
  int count = numTriangles * 3;
  // Looks at the highest index of the whole buffer first and at the drawn range only if that is
  // too high, so a bad index outside the range does not stop the draw. With buffers of 100 and 80
  // vertices the limit is 80, and index 79 is the last allowed. This keeps OpenGL from reading
  // past the vertex data.
  if (binding.attributes && count > 0 && indexBuffer->maxIndex(0, indexBuffer->numIndices()) >= maxVertices) {
    int top = indexBuffer->maxIndex(firstIndex, count);
    if (top >= maxVertices) {
      throw Error("drawTriangles: index " + std::to_string(top) + " is past the " + std::to_string(maxVertices) +
                  " vertices of the buffers read");
    }
  }
  syncConstants(binding);
  syncSamplers(binding);
  // Stands after the checks, so a draw of no triangles still reports a missing texture or vertex
  // buffer.
  if (count == 0) return;
  if (boundIndexBuffer_ != indexBuffer->glName()) {
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->glName());
    boundIndexBuffer_ = indexBuffer->glName();
  }
  // The offset is in bytes and an index takes two: first index 6 starts at byte 12.
  gl.DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                  reinterpret_cast<const void*>(static_cast<intptr_t>(firstIndex) * 2));
  ++drawCalls_;
  dev.check(op);
}

// Frees the GL objects and lets go of what the script had set; a second call does nothing. GL
// calls are made on the owner thread alone, so on another thread just the members are reset.
void Context3D::dispose() {
  if (disposed) return;
  capabilities.clear();
  if (device_ && device_->onOwnerThread()) {
    device_->makeCurrent();
    const GLFunctions& gl = device_->gl();
    // Walks a copy, so that a change to `resources_` during `releaseByContext` cannot upset the
    // loop.
    std::vector<Resource3D*> all(resources_.begin(), resources_.end());
    for (Resource3D* r : all) r->releaseByContext();
    resources_.clear();
    releaseBackBuffer();
    if (vertexArray_) gl.DeleteVertexArrays(1, &vertexArray_);
    vertexArray_ = 0;
    gl.DeleteSamplers(MAX_SAMPLERS, samplerObjects_);
    std::fill(std::begin(samplerObjects_), std::end(samplerObjects_), 0u);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    device_->drain();
  }
  // These are shared pointers; dropping them lets objects go that nobody else holds.
  program_ = nullptr;
  boundProgram_ = nullptr;
  renderTexture_ = nullptr;
  for (Attribute& a : attributes_) a = Attribute();
  for (TextureBasePtr& t : textures_) t = nullptr;
  backWidth_ = backHeight_ = 0;
  toWindow_ = frameInWindow_ = frontStale_ = false;
  disposed = true;
}

}  // namespace brindle::display3D
