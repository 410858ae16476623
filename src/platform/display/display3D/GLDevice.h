#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/display/display3D/GLFunctions.h"

namespace brindle::display3D {

// The process's one OpenGL context, which every Context3D, texture, buffer and program lives
// in, and which composes the stage when the window presents through OpenGL.
//
// It comes up on first use: on the window's own OpenGL context when the window has one
// (desktop OpenGL 3.3 core, or OpenGL ES 3.0), otherwise headless through EGL without a
// display (Mesa's surfaceless platform, or a small pbuffer on the default display), which on a
// machine without a GPU is Mesa's software renderer. All rendering goes into framebuffer
// objects, so a headless context needs no surface at all.
//
// The context belongs to the thread that made it (the main thread); `onOwnerThread` tells
// callers whether they may touch it.
class GLDevice {
 public:
  // The device, made on the first call; null when no OpenGL can be had (then `whyNot` says
  // why, on this and every later call).
  static GLDevice* get(std::string* whyNot = nullptr);
  // Whether a device exists already (without trying to make one).
  static GLDevice* current();
  // Ends the device and its context (at process end; later `get` calls make a new one).
  static void shutdown();

  // The window's OpenGL context, when the window brings one up: the device adopts it if none
  // exists yet. `lookup` resolves entry points for it; `makeCurrent` and `swap` act on it.
  struct WindowContext {
    void* (*lookup)(const char*) = nullptr;
    void (*makeCurrent)() = nullptr;
    void (*swap)() = nullptr;
    bool es = false;
  };
  // Makes a device on the window's context; false when a device exists already (which then
  // stays) or the context lacks an entry point.
  static bool adoptWindowContext(const WindowContext& window, std::string* whyNot = nullptr);

  // Which OpenGL flavours may be tried, from the environment variable BRINDLE_GL: "es" takes
  // only OpenGL ES 3.0 (as on a machine that has nothing else), "gl" only desktop OpenGL 3.3
  // core; unset or empty tries desktop first, then ES. Any other value is traced once and
  // counts as unset. Read on every call, so a device made after a change follows it.
  struct Flavours {
    bool desktop = true, es = true;
  };
  static Flavours flavours();

  GLDevice(const GLDevice&) = delete;
  GLDevice& operator=(const GLDevice&) = delete;
  ~GLDevice();

  const GLFunctions& gl() const { return gl_; }
  bool isES() const { return es_; }
  bool onWindow() const { return window_.swap != nullptr; }
  bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }
  const std::string& renderer() const { return renderer_; }
  const std::string& version() const { return version_; }
  int maxTextureSize() const { return maxTextureSize_; }
  int maxCubeMapSize() const { return maxCubeMapSize_; }
  int maxSamples() const { return maxSamples_; }
  // "#version 330 core" or "#version 300 es", the first line of every shader made here.
  const char* glslVersion() const { return es_ ? "#version 300 es\n" : "#version 330 core\n"; }

  void makeCurrent();
  // Several users share the one context (each Context3D, the stage compositor). A user that
  // keeps OpenGL bindings calls this with itself before relying on them: true when someone
  // else used the context in between (then its bindings are stale).
  bool claim(const void* user) {
    if (user_ == user) return false;
    user_ = user;
    return true;
  }
  // Shows the window's default framebuffer (does nothing headless).
  void swap();
  // Takes every pending OpenGL error; raises an Error naming `what` and the first error
  // when there was one, so no error is left for the next call.
  void check(const char* what);
  // Takes every pending OpenGL error and forgets it; true when there was one.
  bool drain();

 private:
  GLDevice() = default;
  bool finish(std::string* whyNot);
  bool openHeadless(std::string* whyNot);

  GLFunctions gl_;
  bool es_ = false;
  WindowContext window_;
  void* eglDisplay_ = nullptr;
  void* eglContext_ = nullptr;
  void* eglSurface_ = nullptr;
  std::thread::id owner_;
  const void* user_ = nullptr;
  bool current_ = false;
  std::string renderer_, version_;
  int maxTextureSize_ = 0, maxCubeMapSize_ = 0, maxSamples_ = 0;
};

}  // namespace brindle::display3D
