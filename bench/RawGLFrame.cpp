/*
 * Sets up, through the device's function table, the OpenGL state that a drawing loop needs, and
 * leaves it bound. When the constructor returns, the vertex array, framebuffer and program are all
 * current, so a caller has only to set uniforms and issue draws. The vertex and index buffers stay
 * the caller's: they are attached here but not deleted. The device is held by reference and must
 * outlive the frame, since the destructor still calls through it.
 */
#include "RawGLFrame.h"

namespace brindle::bench {

RawGLFrame::RawGLFrame(display3D::GLDevice& device, const void* user,
                       const std::string& vertexShader, const std::string& fragmentShader,
                       GLuint vertices, GLsizei stride, GLuint indices, int size)
    : gl(device.gl()), device_(device) {
  device.claim(user);
  program_ = gl.CreateProgram();
  vertexShader_ = compile(GL_VERTEX_SHADER, vertexShader);
  fragmentShader_ = compile(GL_FRAGMENT_SHADER, fragmentShader);
  gl.AttachShader(program_, vertexShader_);
  gl.AttachShader(program_, fragmentShader_);
  // Attribute locations take effect at link time, so both bindings must come before LinkProgram.
  gl.BindAttribLocation(program_, 0, "va0");
  gl.BindAttribLocation(program_, 1, "va1");
  gl.LinkProgram(program_);
  gl.GenVertexArrays(1, &vao_);
  gl.BindVertexArray(vao_);
  gl.BindBuffer(GL_ARRAY_BUFFER, vertices);
  gl.EnableVertexAttribArray(0);
  gl.EnableVertexAttribArray(1);
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  // The second attribute starts at byte 12, after three 4-byte floats.
  gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
  // The vertex array records the index buffer binding, so vao_ must still be bound here.
  gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
  gl.GenFramebuffers(1, &fbo_);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
  gl.GenRenderbuffers(1, &colour_);
  gl.BindRenderbuffer(GL_RENDERBUFFER, colour_);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size, size);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  gl.GenRenderbuffers(1, &depth_);
  gl.BindRenderbuffer(GL_RENDERBUFFER, depth_);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size, size);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  gl.Viewport(0, 0, size, size);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LESS);
  gl.Enable(GL_CULL_FACE);
  gl.CullFace(GL_BACK);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_STENCIL_TEST);
  gl.UseProgram(program_);
}

RawGLFrame::~RawGLFrame() {
  gl.BindVertexArray(0);
  gl.DeleteVertexArrays(1, &vao_);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.DeleteFramebuffers(1, &fbo_);
  gl.DeleteRenderbuffers(1, &colour_);
  gl.DeleteRenderbuffers(1, &depth_);
  // The program is still in use here, so OpenGL only marks it for deletion until it stops being
  // current.
  gl.DeleteProgram(program_);
  gl.DeleteShader(vertexShader_);
  gl.DeleteShader(fragmentShader_);
  device_.drain();
}

GLuint RawGLFrame::compile(GLenum type, const std::string& text) const {
  GLuint shader = gl.CreateShader(type);
  const char* source = text.c_str();
  // A null length array makes OpenGL read up to the terminating zero; it copies the text, so
  // `source` may go afterwards.
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  return shader;
}

}  // namespace brindle::bench
