#include "platform/display/window/StageCompositor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Trace.h"
#include "platform/display/display3D/GLDevice.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/media/Stage3D.h"
#include "platform/display/window/Window.h"

namespace brindle::display {

namespace {

using display3D::GLDevice;
using display3D::GLFunctions;

constexpr const char* kTraceClass = "brindle.display.StageCompositor";

const char* kVertex =
    "layout(location = 0) in vec2 corner;\n"
    "uniform vec4 area;\n"
    "out vec2 uv;\n"
    "void main() { uv = corner; gl_Position = vec4(area.xy + corner * area.zw, 0.0, 1.0); }\n";
// mode 0: an opaque layer; mode 1: Cairo's premultiplied BGRA read as RGBA bytes.
const char* kFragment =
    "precision highp float;\n"
    "in vec2 uv;\n"
    "uniform sampler2D image;\n"
    "uniform int mode;\n"
    "layout(location = 0) out vec4 color;\n"
    "void main() {\n"
    "  vec4 c = texture(image, uv);\n"
    "  color = mode == 0 ? vec4(c.rgb, 1.0) : c.bgra;\n"
    "}\n";

struct State {
  GLDevice* device = nullptr;
  unsigned program = 0, vertexArray = 0, corners = 0;
  int areaLocation = -1, modeLocation = -1;
  unsigned overlay = 0;  // the 2D frame
  unsigned screen = 0, screenFramebuffer = 0;
  int width = 0, height = 0;
  std::vector<uint32_t> previous;  // the 2D frame as last uploaded
  std::vector<uint8_t> rowInked;   // per row of it: whether a pixel is not transparent
  int inkedRows = 0;
  bool overlayEmpty = true;
  std::vector<uint64_t> presented;  // per layer, the frame count last shown
  uint64_t composed = 0, readBackOf = 0, uploaded = 0;
  // Set when the last composition went straight from one layer's front frame to the window:
  // that frame is the composition.
  std::weak_ptr<display3D::Context3D> direct;
  // The context drawing straight into the window, if one does.
  std::weak_ptr<display3D::Context3D> inWindow;
  // Whether the window's back buffer still holds a frame after showing it (as where the
  // window is shown by copying the back buffer out); measured when the window's OpenGL is
  // set up. Where it does not, a frame drawn into the window is copied out before it is shown.
  bool keepsBackBuffer = false;
  bool failed = false;
};

State& state() {
  static State s;
  return s;
}

std::vector<Context3DPtr> layers(const Stage& stage, std::vector<Stage3DPtr>* slots = nullptr) {
  std::vector<Context3DPtr> out;
  for (const Value& v : *stage.stage3Ds) {
    auto slot = v.as<Stage3D>();
    if (!slot || !slot->visible || !slot->context3D || slot->context3D->disposed || !slot->context3D->frontTexture() ||
        slot->context3D->presentedFrames() == 0)
      continue;
    out.push_back(slot->context3D);
    if (slots) slots->push_back(slot);
  }
  return out;
}

// Whether the window's back buffer holds what was drawn into it after it is shown: cleared to
// two nearly black colours in turn, shown each time and read back.
bool backBufferKept(GLDevice& device) {
  const GLFunctions& gl = device.gl();
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.Disable(GL_SCISSOR_TEST);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  bool kept = true;
  for (int red : {1, 2}) {
    gl.ClearColor(red / 255.0f, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    device.swap();
    uint8_t pixel[4] = {};
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    kept = kept && pixel[0] == red && pixel[1] == 0 && pixel[2] == 0;
  }
  return kept;
}

bool setUp(State& s) {
  if (s.program) return true;
  if (s.failed) return false;
  GLDevice* device = GLDevice::current();
  if (!device) return false;
  device->makeCurrent();
  const GLFunctions& gl = device->gl();
  auto compile = [&](GLenum type, const char* body) {
    std::string text = std::string(device->glslVersion()) + body;
    const char* src = text.c_str();
    GLuint shader = gl.CreateShader(type);
    gl.ShaderSource(shader, 1, &src, nullptr);
    gl.CompileShader(shader);
    return shader;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, kVertex), fs = compile(GL_FRAGMENT_SHADER, kFragment);
  s.program = gl.CreateProgram();
  gl.AttachShader(s.program, vs);
  gl.AttachShader(s.program, fs);
  gl.LinkProgram(s.program);
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  GLint ok = 0;
  gl.GetProgramiv(s.program, GL_LINK_STATUS, &ok);
  if (!ok) {
    BRINDLE_TRACE(kTraceClass, "The compositing shaders do not link");
    gl.DeleteProgram(s.program);
    s.program = 0;
    s.failed = true;
    device->drain();
    return false;
  }
  s.areaLocation = gl.GetUniformLocation(s.program, "area");
  s.modeLocation = gl.GetUniformLocation(s.program, "mode");
  gl.UseProgram(s.program);
  gl.Uniform1i(gl.GetUniformLocation(s.program, "image"), 0);
  const float corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
  gl.GenVertexArrays(1, &s.vertexArray);
  gl.BindVertexArray(s.vertexArray);
  gl.GenBuffers(1, &s.corners);
  gl.BindBuffer(GL_ARRAY_BUFFER, s.corners);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl.BindVertexArray(0);
  s.device = device;
  if (device->onWindow()) s.keepsBackBuffer = backBufferKept(*device);
  device->drain();
  return true;
}

unsigned makeTexture(const GLFunctions& gl, int w, int h) {
  unsigned t = 0;
  gl.GenTextures(1, &t);
  gl.BindTexture(GL_TEXTURE_2D, t);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  return t;
}

void resize(State& s, const GLFunctions& gl, int w, int h) {
  if (s.width == w && s.height == h && s.overlay) return;
  if (s.overlay) gl.DeleteTextures(1, &s.overlay);
  if (s.screen) gl.DeleteTextures(1, &s.screen);
  if (s.screenFramebuffer) gl.DeleteFramebuffers(1, &s.screenFramebuffer);
  s.overlay = makeTexture(gl, w, h);
  s.screen = makeTexture(gl, w, h);
  gl.GenFramebuffers(1, &s.screenFramebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.screenFramebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.screen, 0);
  s.width = w;
  s.height = h;
  s.previous.assign(static_cast<size_t>(w) * h, 0);
  s.rowInked.assign(static_cast<size_t>(h), 0);
  s.inkedRows = 0;
  s.overlayEmpty = true;
  std::vector<uint8_t> clear(static_cast<size_t>(w) * h * 4, 0);
  gl.BindTexture(GL_TEXTURE_2D, s.overlay);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, clear.data());
}

// Uploads the rows and columns of the 2D frame that differ from what was uploaded last.
void uploadOverlay(State& s, const GLFunctions& gl, cairo_surface_t* overlay) {
  cairo_surface_flush(overlay);
  const unsigned char* data = cairo_image_surface_get_data(overlay);
  int stride = cairo_image_surface_get_stride(overlay);
  int w = s.width, h = s.height;
  int top = -1, bottom = -1, left = w, right = -1;
  // Whether each row holds ink is known for the rows that did not change; only changed rows
  // are looked at again.
  for (int y = 0; y < h; ++y) {
    auto row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint32_t* old = s.previous.data() + static_cast<size_t>(y) * w;
    if (std::memcmp(row, old, static_cast<size_t>(w) * 4) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int x0 = 0, x1 = w - 1;
    while (x0 < w && row[x0] == old[x0]) ++x0;
    while (x1 > x0 && row[x1] == old[x1]) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    std::memcpy(old, row, static_cast<size_t>(w) * 4);
    uint8_t inked = std::any_of(row, row + w, [](uint32_t p) { return p != 0; }) ? 1 : 0;
    s.inkedRows += inked - s.rowInked[static_cast<size_t>(y)];
    s.rowInked[static_cast<size_t>(y)] = inked;
  }
  s.overlayEmpty = s.inkedRows == 0;
  if (top < 0) return;
  int cw = right - left + 1, ch = bottom - top + 1;
  gl.BindTexture(GL_TEXTURE_2D, s.overlay);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, left, top, cw, ch, GL_RGBA, GL_UNSIGNED_BYTE,
                   data + static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  s.uploaded += static_cast<uint64_t>(cw) * ch * 4;
}

// Shows `framebuffer` (the stage's size, row 0 at the top) in the window and swaps.
void toWindow(GLDevice& device, unsigned framebuffer, int w, int h) {
  const GLFunctions& gl = device.gl();
  int dw = 0, dh = 0;
  Window::drawableSize(dw, dh);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Flipped into OpenGL's bottom-up window.
  gl.BlitFramebuffer(0, 0, w, h, 0, dh, std::min(w, dw), dh - std::min(h, dh), GL_COLOR_BUFFER_BIT,
                     GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  device.swap();
}

}  // namespace

bool StageCompositor::active(const Stage& stage) {
  if (Window::usesGL()) return true;
  return !layers(stage).empty();
}

bool StageCompositor::layersChanged(const Stage& stage) {
  State& s = state();
  std::vector<Context3DPtr> current = layers(stage);
  if (current.size() != s.presented.size()) return true;
  for (size_t i = 0; i < current.size(); ++i) {
    if (current[i]->presentedFrames() != s.presented[i]) return true;
  }
  return false;
}

void StageCompositor::compose(const Stage& stage, cairo_surface_t* overlay, bool overlayChanged) {
  State& s = state();
  if (!setUp(s)) return;
  GLDevice& device = *s.device;
  device.makeCurrent();
  device.claim(&s);
  const GLFunctions& gl = device.gl();
  int w = std::max(1, stage.stageWidth), h = std::max(1, stage.stageHeight);
  bool sized = s.width != w || s.height != h || !s.overlay;
  resize(s, gl, w, h);
  if (overlayChanged || sized) uploadOverlay(s, gl, overlay);

  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_BLEND);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  std::vector<Stage3DPtr> slots;
  std::vector<Context3DPtr> current = layers(stage, &slots);
  s.presented.clear();
  s.direct.reset();
  bool alone = device.onWindow() && s.overlayEmpty && current.size() == 1 && slots[0]->x == 0 &&
               slots[0]->y == 0 && current[0]->frontWidth() == w && current[0]->frontHeight() == h;
  // A context that drew into the window and is no longer all it shows goes back to its own
  // buffer, keeping a frame it presented there.
  auto drawer = s.inWindow.lock();
  if (drawer && (!alone || drawer != current[0])) {
    drawer->setDrawsToWindow(false);
    s.inWindow.reset();
    drawer.reset();
  }
  if (alone) {
    // One layer covering the whole stage with nothing 2D over it: the composition would be a
    // copy of its frame. Once it draws into the window itself the frame is there already;
    // until then (and for a frame it kept) the frame is copied to the window as it is.
    display3D::Context3D& layer = *current[0];
    s.presented.push_back(layer.presentedFrames());
    s.direct = current[0];
    ++s.composed;
    int dw = 0, dh = 0;
    Window::drawableSize(dw, dh);
    bool fits = dw == w && dh == h;
    if (!fits && layer.drawsToWindow()) {
      // The window no longer has the stage's size: the frame goes through the texture.
      layer.setDrawsToWindow(false);
      s.inWindow.reset();
    }
    if (layer.frameInWindow()) {
      // Where the window's back buffer is not kept when shown, the frame is copied out first.
      if (!s.keepsBackBuffer) layer.keepWindowFrame();
      device.swap();
      if (s.keepsBackBuffer) layer.frameShown();
    } else if (!layer.frontStale()) {
      toWindow(device, layer.frontFramebuffer(), w, h);
    }  // else the window shows the layer's last frame already
    if (fits && !layer.drawsToWindow() && layer.canDrawToWindow(dw, dh, Window::glDepthStencil())) {
      layer.setDrawsToWindow(true);
      s.inWindow = current[0];
    }
    if (device.drain())
      BRINDLE_TRACE(kTraceClass, "OpenGL reported an error while composing the stage");
    return;
  }

  // The composition is stored with row 0 at the top, like every target of the GPU layer.
  gl.BindFramebuffer(GL_FRAMEBUFFER, s.screenFramebuffer);
  gl.Viewport(0, 0, w, h);
  int64_t c = stage.color;
  gl.ClearColor(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.UseProgram(s.program);
  gl.BindVertexArray(s.vertexArray);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindSampler(0, 0);
  auto area = [&](double x, double y, double aw, double ah) {
    float v[4] = {static_cast<float>(2 * x / w - 1), static_cast<float>(2 * y / h - 1), static_cast<float>(2 * aw / w),
                  static_cast<float>(2 * ah / h)};
    gl.Uniform4fv(s.areaLocation, 1, v);
  };
  gl.Uniform1i(s.modeLocation, 0);
  for (size_t i = 0; i < current.size(); ++i) {
    gl.BindTexture(GL_TEXTURE_2D, current[i]->frontTexture());
    area(slots[i]->x, slots[i]->y, current[i]->frontWidth(), current[i]->frontHeight());
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    s.presented.push_back(current[i]->presentedFrames());
  }
  if (!s.overlayEmpty) {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.Uniform1i(s.modeLocation, 1);
    gl.BindTexture(GL_TEXTURE_2D, s.overlay);
    area(0, 0, w, h);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.Disable(GL_BLEND);
  }
  ++s.composed;
  gl.BindVertexArray(0);
  if (device.onWindow()) toWindow(device, s.screenFramebuffer, w, h);
  if (device.drain()) BRINDLE_TRACE(kTraceClass, "OpenGL reported an error while composing the stage");
}

bool StageCompositor::frameStale() {
  State& s = state();
  return s.composed != s.readBackOf;
}

void StageCompositor::readBack(cairo_surface_t* frame) {
  State& s = state();
  if (!s.device || s.composed == s.readBackOf || !frame) return;
  int w = std::min(s.width, cairo_image_surface_get_width(frame));
  int h = std::min(s.height, cairo_image_surface_get_height(frame));
  GLDevice& device = *s.device;
  device.makeCurrent();
  device.claim(&s);
  const GLFunctions& gl = device.gl();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  auto direct = s.direct.lock();
  bool fromLayer = direct && !direct->disposed && direct->frontFramebuffer() &&
                   direct->frontWidth() >= w && direct->frontHeight() >= h;
  // A frame drawn into the window is only in the window's back buffer now: it is copied into
  // the layer's texture to be read.
  if (fromLayer && direct->frontStale()) direct->keepWindowFrame();
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER,
                     fromLayer ? direct->frontFramebuffer() : s.screenFramebuffer);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  device.drain();
  cairo_surface_flush(frame);
  unsigned char* data = cairo_image_surface_get_data(frame);
  int stride = cairo_image_surface_get_stride(frame);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint8_t* p = rgba.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, p += 4) row[x] = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
  cairo_surface_mark_dirty(frame);
  s.readBackOf = s.composed;
}

void StageCompositor::release() {
  State& s = state();
  GLDevice* device = GLDevice::current();
  if (device && s.device == device && device->onOwnerThread()) {
    device->makeCurrent();
    const GLFunctions& gl = device->gl();
    if (s.program) gl.DeleteProgram(s.program);
    if (s.vertexArray) gl.DeleteVertexArrays(1, &s.vertexArray);
    if (s.corners) gl.DeleteBuffers(1, &s.corners);
    if (s.overlay) gl.DeleteTextures(1, &s.overlay);
    if (s.screen) gl.DeleteTextures(1, &s.screen);
    if (s.screenFramebuffer) gl.DeleteFramebuffers(1, &s.screenFramebuffer);
    device->drain();
  }
  s = State();
}

uint64_t StageCompositor::composed() { return state().composed; }
uint64_t StageCompositor::uploadedBytes() { return state().uploaded; }

}  // namespace brindle::display
