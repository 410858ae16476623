#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/display/display3D/Context3D.h"
#include "platform/display/display3D/GLSLShader.h"

namespace brindle::display3D {

// A program written in GLSL whose inputs, uniforms and samplers are reached by name:
//
//   local p = GLSLProgram.new(context)
//   p:upload(GLSLVertexShader.new(vertexText), GLSLFragmentShader.new(fragmentText))
//   p:attach()                                  -- the context draws with it
//   p:setVertexBufferAt("position", buffer, 0, "float3")
//   p:setUniformFromMatrix("mvp", matrix, true)
//   p:setTextureAt("image", texture)
//
// Registers work as well (va<n>, vc, fc, fs<n>; see Program3D). Compile and link errors are
// raised with the driver's log.
class GLSLProgram : public Object {
  BRINDLE_OBJECT
 public:
  explicit GLSLProgram(const Context3DPtr& context);

  void upload(const GLSLShaderPtr& vertexShader, const GLSLShaderPtr& fragmentShader);
  void attach();
  void detach();
  void setVertexBufferAt(const std::string& name, const VertexBuffer3DPtr& buffer, int bufferOffset, VertexFormat format);
  void setTextureAt(const std::string& name, const TextureBasePtr& texture);
  // A float, vec2, vec3, vec4 or an array of them (as many values as given).
  void setUniformFromVector(const std::string& name, const std::vector<double>& values);
  // A mat4 from the matrix's columns (or its rows when transposed).
  void setUniformFromMatrix(const std::string& name, const display::Matrix3D& matrix, bool transposed);
  void dispose();

  const Program3DPtr& program() const { return program_; }

 private:
  Context3D& context(const char* operation) const;
  int uniform(const char* operation, const std::string& name);

  Context3DPtr context_;
  Program3DPtr program_;
};

using GLSLProgramPtr = std::shared_ptr<GLSLProgram>;

}  // namespace brindle::display3D
