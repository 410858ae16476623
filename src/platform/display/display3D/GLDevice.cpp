/*
 * Brings up one OpenGL context for the process, on the window's own context or headless through
 * EGL, and keeps the device that wraps it in a slot shared by the static methods. `get` tries the
 * window first and then EGL; on both paths the entry points are loaded with the context current,
 * and `finish` then records the owner thread and the limits. A failed attempt is remembered, so
 * later calls to `get` repeat its reason until `shutdown` or a successful adoption clears it. Once
 * a device exists, `check` and `drain` are what empty OpenGL's queue of pending errors.
 */
#include "platform/display/display3D/GLDevice.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Error.h"
#include "core/Trace.h"
#include "platform/display/window/Window.h"

namespace brindle::display3D {

namespace {

// The device is never destroyed at process end: contexts held by statics (the stage's layers)
// may be released after any static here, and must still find it. `shutdown` ends it.
struct DeviceSlot {
  GLDevice* device = nullptr;
  std::string failure;
  // Set before the first attempt, so `get` does not repeat a failed one; `shutdown` clears it to
  // allow another.
  bool tried = false;
};

DeviceSlot& slot() {
  static DeviceSlot s;
  return s;
}

void* eglLookup(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

const char* errorName(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM: return "invalid enum";
    case GL_INVALID_VALUE: return "invalid value";
    case GL_INVALID_OPERATION: return "invalid operation";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "invalid framebuffer operation";
    case GL_OUT_OF_MEMORY: return "out of memory";
    default: return "error";
  }
}

// Matches whole names in a space-separated list, since one name may begin another: a search for
// "EGL_KHR_create_context" in "EGL_KHR_create_context_no_error" finds '_' after the match and
// moves on. A null list, which EGL returns when a query fails, counts as empty.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  size_t n = std::strlen(name);
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

}  // namespace

GLDevice* GLDevice::current() { return slot().device; }

GLDevice::Flavours GLDevice::flavours() {
  Flavours f;
  const char* wanted = std::getenv("BRINDLE_GL");
  if (!wanted || !*wanted) return f;
  if (std::strcmp(wanted, "es") == 0) {
    f.desktop = false;
  } else if (std::strcmp(wanted, "gl") == 0) {
    f.es = false;
  } else {
    static bool told = false;
    if (!told) {
      told = true;
      BRINDLE_TRACE("brindle.display3D.GLDevice",
                    std::string("BRINDLE_GL is \"") + wanted + "\": \"es\" or \"gl\" expected; both are tried");
    }
  }
  return f;
}

GLDevice* GLDevice::get(std::string* whyNot) {
  DeviceSlot& s = slot();
  if (s.device) {
    s.device->makeCurrent();
    return s.device;
  }
  if (s.tried) {
    if (whyNot) *whyNot = s.failure;
    return nullptr;
  }
  s.tried = true;
  // A window on a display presents through its own OpenGL context; everything lives there.
  if (display::Window::isOpen() && !display::Window::isHeadless() && display::Window::startGL()) {
    WindowContext window;
    window.lookup = &display::Window::glProcAddress;
    window.makeCurrent = &display::Window::glMakeCurrent;
    window.swap = &display::Window::swapGL;
    window.es = display::Window::glIsES();
    std::string why;
    // A window context that cannot be adopted is not final: control goes on to EGL, and if that
    // fails too, the reason reported is EGL's.
    if (adoptWindowContext(window, &why)) return s.device;
  }
  std::unique_ptr<GLDevice> device(new GLDevice());
  if (!device->openHeadless(&s.failure)) {
    if (whyNot) *whyNot = s.failure;
    return nullptr;
  }
  s.device = device.release();
  return s.device;
}

bool GLDevice::adoptWindowContext(const WindowContext& window, std::string* whyNot) {
  DeviceSlot& s = slot();
  if (s.device) return false;
  std::unique_ptr<GLDevice> device(new GLDevice());
  device->window_ = window;
  device->es_ = window.es;
  // The context has to be current before `load` and `finish`, whose lookups and queries act on the
  // current context. On failure the unique_ptr frees the half-made device and the slot stays as it
  // was.
  if (window.makeCurrent) window.makeCurrent();
  const char* missing = nullptr;
  if (!device->gl_.load(window.lookup, &missing)) {
    if (whyNot) *whyNot = std::string("The window's OpenGL lacks ") + missing;
    return false;
  }
  if (!device->finish(whyNot)) return false;
  s.device = device.release();
  s.tried = true;
  // An adoption may come after a `get` that failed, so the old reason is dropped along with the
  // failed state.
  s.failure.clear();
  return true;
}

void GLDevice::shutdown() {
  DeviceSlot& s = slot();
  delete s.device;
  s.device = nullptr;
  s.tried = false;
  s.failure.clear();
}

bool GLDevice::openHeadless(std::string* whyNot) {
  EGLDisplay display = EGL_NO_DISPLAY;
  // Asked without a display, EGL lists its client extensions, or returns null where it has no such
  // list; `hasExtension` then says no and the default display is used.
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  bool surfaceless = getPlatformDisplay && hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless");
  EGLint major = 0, minor = 0;
  if (surfaceless) {
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // A display that does not initialize is treated like none, which leads into the fallback
    // below.
    if (display != EGL_NO_DISPLAY && !eglInitialize(display, &major, &minor)) display = EGL_NO_DISPLAY;
  }
  if (display == EGL_NO_DISPLAY) {
    surfaceless = false;
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      if (whyNot) *whyNot = "No EGL display can be opened";
      return false;
    }
  }
  // Stored as soon as the display is initialized, so that on any later failure the destructor
  // terminates it. The context and the surface are likewise stored as they are made.
  eglDisplay_ = display;
  const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
  bool noSurfaceNeeded = hasExtension(displayExtensions, "EGL_KHR_surfaceless_context");

  // A config is only needed for a pbuffer; the surfaceless platform takes contexts without one.
  EGLConfig config = nullptr;
  if (!noSurfaceNeeded || !hasExtension(displayExtensions, "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                             EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_BIT | EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1) {
      // Second try for drivers that offer no config for desktop OpenGL and ES 3 together: it asks
      // for ES 3 alone and drops the colour sizes.
      const EGLint es[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
      if (!eglChooseConfig(display, es, &config, 1, &count) || count < 1) config = nullptr;
    }
    if (!config) {
      if (whyNot) *whyNot = "EGL has no configuration to render with";
      return false;
    }
  }

  // Desktop OpenGL 3.3 core first, OpenGL ES 3.0 where that is all there is (or where
  // BRINDLE_GL asks for it).
  Flavours allowed = flavours();
  EGLContext context = EGL_NO_CONTEXT;
  // eglCreateContext makes a context for whichever API was bound last, so each attempt binds its
  // own first. A refused desktop context leaves EGL_NO_CONTEXT, which is what lets the ES attempt
  // run.
  if (allowed.desktop && eglBindAPI(EGL_OPENGL_API)) {
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
  }
  if (context == EGL_NO_CONTEXT && allowed.es && eglBindAPI(EGL_OPENGL_ES_API)) {
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    es_ = context != EGL_NO_CONTEXT;
  }
  if (context == EGL_NO_CONTEXT) {
    if (whyNot) {
      *whyNot = !allowed.desktop ? "EGL cannot make an OpenGL ES 3.0 context"
                : !allowed.es    ? "EGL cannot make an OpenGL 3.3 context"
                                 : "EGL cannot make an OpenGL 3.3 or OpenGL ES 3.0 context";
    }
    return false;
  }
  eglContext_ = context;
  EGLSurface surface = EGL_NO_SURFACE;
  // Without surfaceless support a context needs some surface to become current; one pixel is
  // enough for that. Otherwise EGL_NO_SURFACE is passed on.
  if (!noSurfaceNeeded) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    eglSurface_ = surface;
  }
  if (!eglMakeCurrent(display, surface, surface, context)) {
    if (whyNot) *whyNot = "The EGL context cannot be made current";
    return false;
  }
  const char* missing = nullptr;
  if (!gl_.load(&eglLookup, &missing)) {
    if (whyNot) *whyNot = std::string("OpenGL lacks ") + missing;
    return false;
  }
  return finish(whyNot);
}

bool GLDevice::finish(std::string* whyNot) {
  // The thread that brings the device up becomes its owner, because the context was made current
  // on this one.
  owner_ = std::this_thread::get_id();
  auto text = [this](GLenum name) {
    const GLubyte* s = gl_.GetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  renderer_ = text(GL_RENDERER);
  version_ = text(GL_VERSION);
  // GetString returns null when no context is current, which `text` turns into an empty string; an
  // empty version therefore means the context is unusable.
  if (version_.empty()) {
    if (whyNot) *whyNot = "The OpenGL context does not answer";
    return false;
  }
  gl_.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  gl_.GetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCubeMapSize_);
  gl_.GetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
  // Errors left by start-up or by the queries above must not surface in the first `check` of an
  // unrelated caller. A query that failed leaves its limit at 0.
  drain();
  return true;
}

// The context is released first, since EGL puts off destroying a context or surface that is still
// current. A device on the window's context has no `eglDisplay_`, so nothing is destroyed here and
// that context stays with the window.
GLDevice::~GLDevice() {
  if (eglDisplay_) {
    auto display = static_cast<EGLDisplay>(eglDisplay_);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (eglSurface_) eglDestroySurface(display, static_cast<EGLSurface>(eglSurface_));
    if (eglContext_) eglDestroyContext(display, static_cast<EGLContext>(eglContext_));
    eglTerminate(display);
    eglReleaseThread();
  }
}

void GLDevice::makeCurrent() {
  // Only this class makes contexts current, and only on the owner thread: once made current
  // the context stays so, and the common call costs nothing.
  if (current_) return;
  if (window_.makeCurrent) {
    window_.makeCurrent();
    current_ = true;
    return;
  }
  if (!eglContext_) return;
  auto context = static_cast<EGLContext>(eglContext_);
  current_ = true;
  // True on the first call after `openHeadless`, which left the context current already.
  if (eglGetCurrentContext() == context) return;
  auto surface = static_cast<EGLSurface>(eglSurface_);
  eglMakeCurrent(static_cast<EGLDisplay>(eglDisplay_), surface, surface, context);
}

void GLDevice::swap() {
  if (window_.swap) window_.swap();
}

bool GLDevice::drain() {
  bool any = false;
  // Bounded: a lost context may report errors forever.
  for (int i = 0; i < 32; ++i) {
    GLenum e = gl_.GetError();
    if (e == GL_NO_ERROR) break;
    any = true;
  }
  return any;
}

// Reports the oldest error taken and discards the rest, so the caller must call it soon after the
// calls that `what` names. For example, a pending 0x0502 gives "<what>: OpenGL invalid operation
// (0x0502)".
void GLDevice::check(const char* what) {
  GLenum first = gl_.GetError();
  if (first == GL_NO_ERROR) return;
  drain();
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", first);
  throw Error(std::string(what) + ": OpenGL " + errorName(first) + " (" + code + ")");
}

}  // namespace brindle::display3D
