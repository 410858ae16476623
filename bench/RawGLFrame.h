#pragma once

#include <string>

#include "platform/display/display3D/GLDevice.h"

namespace brindle::bench {

// What a hand-written OpenGL loop sets up to draw the same frames as the engine it is compared
// with: a program of the two shaders with `va0` and `va1` bound to attributes 0 and 1, a vertex
// array over a buffer of positions and normals (three floats each, `stride` bytes a vertex) and
// an index buffer, and an offscreen framebuffer of `size` x `size` with depth and stencil. The
// frame draws with the depth test, back faces culled, and no blending, scissor or stencil, with
// the program in use. `user` claims the device first (a context binds its own again after it);
// the end deletes all of it and drains the device.
class RawGLFrame {
 public:
  RawGLFrame(display3D::GLDevice& device, const void* user, const std::string& vertexShader,
             const std::string& fragmentShader, GLuint vertices, GLsizei stride, GLuint indices,
             int size);
  ~RawGLFrame();
  RawGLFrame(const RawGLFrame&) = delete;
  RawGLFrame& operator=(const RawGLFrame&) = delete;

  GLint uniform(const char* name) const { return gl.GetUniformLocation(program_, name); }

  const display3D::GLFunctions& gl;

 private:
  GLuint compile(GLenum type, const std::string& text) const;

  display3D::GLDevice& device_;
  GLuint program_ = 0, vertexShader_ = 0, fragmentShader_ = 0;
  GLuint vao_ = 0, fbo_ = 0, colour_ = 0, depth_ = 0;
};

}  // namespace brindle::bench
