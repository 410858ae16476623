/*
 * Lets scripts drive a Program3D by the names in its GLSL text instead of by register number. The
 * constructor has the context create the program; after `upload`, the setters turn a name into a
 * location or unit and raise an error when it is negative. Vertex buffers and textures are then
 * handed to the context, while uniforms are written straight to OpenGL and followed by an error
 * check. Operations that touch the context get it through `context`, which takes the operation's
 * name.
 */
#include "platform/display/display3D/GLSLProgram.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/display3D/GLDevice.h"
#include "platform/display/display3D/TypedMethod.h"

namespace brindle::display3D {

// clang-format off
const ClassInfo& GLSLProgram::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<GLSLProgram>("brindle.display3D.shaders.GLSLProgram")
      .constructor<Context3DPtr>()
      .method("upload", &GLSLProgram::upload)
      .method("attach", &GLSLProgram::attach)
      .method("detach", &GLSLProgram::detach)
      .method("setVertexBufferAt", typedMethod<GLSLProgram>([](GLSLProgram& p, const std::string& name, const VertexBuffer3DPtr& b, int offset, const Value& format) {
        // A null format means Float4; any other value goes through `parseVertexFormat`.
        p.setVertexBufferAt(name, b, offset, format.isNull() ? VertexFormat::Float4 : parseVertexFormat(format));
      }))
      .method("setTextureAt", &GLSLProgram::setTextureAt)
      .method("setUniformFromVector", &GLSLProgram::setUniformFromVector)
      .method("setUniformFromMatrix", typedMethod<GLSLProgram>([](GLSLProgram& p, const std::string& name, const std::shared_ptr<display::Matrix3D>& m, bool transposed) {
        // The method takes a reference, so a null matrix has to be caught before it is
        // dereferenced.
        if (!m) throw Error("GLSLProgram.setUniformFromMatrix: no matrix");
        p.setUniformFromMatrix(name, *m, transposed);
      }))
      .method("dispose", &GLSLProgram::dispose)
      .property("program", [](GLSLProgram& p) { return p.program(); })
      .build();
  return info;
}
// clang-format on

GLSLProgram::GLSLProgram(const Context3DPtr& context) : context_(context) {
  if (!context) throw Error("GLSLProgram: no Context3D");
  program_ = context->createProgram();
}

// The result of `owner` is not used: the call is made for its effect alone, before the context is
// handed out. `context_` needs no test, as the constructor refuses a null one.
Context3D& GLSLProgram::context(const char* operation) const {
  program_->owner(operation);
  return *context_;
}

void GLSLProgram::upload(const GLSLShaderPtr& vertexShader, const GLSLShaderPtr& fragmentShader) {
  const char* op = "GLSLProgram.upload";
  context(op);
  // The stage is compared as well as the pointer, so two shaders passed in the wrong order are
  // refused before anything is uploaded.
  if (!vertexShader || vertexShader->stage() != GLSLShader::Stage::Vertex) throw Error(std::string(op) + ": the first shader must be a GLSLVertexShader");
  if (!fragmentShader || fragmentShader->stage() != GLSLShader::Stage::Fragment) throw Error(std::string(op) + ": the second shader must be a GLSLFragmentShader");
  program_->uploadGLSL(vertexShader->source, fragmentShader->source);
}

void GLSLProgram::attach() { context("GLSLProgram.attach").setProgram(program_); }

void GLSLProgram::detach() { context("GLSLProgram.detach").setProgram(nullptr); }

void GLSLProgram::setVertexBufferAt(const std::string& name, const VertexBuffer3DPtr& buffer, int bufferOffset,
                                    VertexFormat format) {
  const char* op = "GLSLProgram.setVertexBufferAt";
  Context3D& c = context(op);
  int location = program_->attributeLocation(name);
  if (location < 0) throw Error(std::string(op) + ": the program has no input " + name);
  c.setVertexBufferAt(location, buffer, bufferOffset, format);
}

void GLSLProgram::setTextureAt(const std::string& name, const TextureBasePtr& texture) {
  const char* op = "GLSLProgram.setTextureAt";
  Context3D& c = context(op);
  int unit = program_->samplerUnit(name);
  if (unit < 0) throw Error(std::string(op) + ": the program has no sampler " + name);
  c.setTextureAt(unit, texture);
}

// Finds the location and puts the program in use, because OpenGL's Uniform calls write to the
// program in use. An unknown name raises before that switch. The setters must call this before
// they write, and need no `attach` first.
int GLSLProgram::uniform(const char* operation, const std::string& name) {
  Context3D& c = context(operation);
  int location = program_->uniformLocation(name);
  if (location < 0) throw Error(std::string(operation) + ": the program has no uniform " + name);
  c.useProgram(*program_);
  return location;
}

void GLSLProgram::setUniformFromVector(const std::string& name, const std::vector<double>& values) {
  const char* op = "GLSLProgram.setUniformFromVector";
  int location = uniform(op, name);
  GLDevice& device = context(op).device(op);
  const GLFunctions& gl = device.gl();
  std::vector<float> f(values.begin(), values.end());
  int n = static_cast<int>(f.size());
  // The uniform's own type decides how the values are read.
  GLenum type = program_->uniformType(name);
  // Number of floats in one element of the uniform; 0 marks a type this method does not write,
  // such as an int, a sampler or a matrix.
  int per = type == GL_FLOAT ? 1 : type == GL_FLOAT_VEC2 ? 2 : type == GL_FLOAT_VEC3 ? 3 : type == GL_FLOAT_VEC4 ? 4 : 0;
  if (per == 0 || n == 0 || n % per != 0) {
    throw Error(std::string(op) + ": " + name + " takes a multiple of " + std::to_string(per ? per : 1) +
                " values of a float vector, " + std::to_string(n) + " given");
  }
  // Counts elements, not floats, and never exceeds the uniform's size. Six values for a vec3 are 6
  // / 3 = 2 elements; with a size of 1, min(2, 1) writes one and the last three values are
  // ignored. Seven values were refused above, since 7 % 3 is 1.
  int count = std::min(n / per, program_->uniformSize(name));
  switch (per) {
    case 1: gl.Uniform1fv(location, count, f.data()); break;
    case 2: gl.Uniform2fv(location, count, f.data()); break;
    case 3: gl.Uniform3fv(location, count, f.data()); break;
    default: gl.Uniform4fv(location, count, f.data()); break;
  }
  device.check(op);
}

void GLSLProgram::setUniformFromMatrix(const std::string& name, const display::Matrix3D& matrix, bool transposed) {
  const char* op = "GLSLProgram.setUniformFromMatrix";
  int location = uniform(op, name);
  if (program_->uniformType(name) != GL_FLOAT_MAT4) throw Error(std::string(op) + ": " + name + " is not a mat4");
  GLDevice& device = context(op).device(op);
  float f[16];
  // The matrix's numbers are narrowed to float in their stored order; OpenGL does any transposing
  // itself, reading the 16 values as columns for GL_FALSE and as rows for GL_TRUE.
  for (int i = 0; i < 16; ++i) f[i] = static_cast<float>(matrix.raw[static_cast<size_t>(i)]);
  device.gl().UniformMatrix4fv(location, 1, transposed ? GL_TRUE : GL_FALSE, f);
  device.check(op);
}

void GLSLProgram::dispose() { program_->dispose(); }

}  // namespace brindle::display3D
