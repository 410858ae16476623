#pragma once

#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle::display3D {

// GLSL source of one stage, handed to GLSLProgram::upload. The text is checked when the
// program is uploaded (the driver's log comes back in the error).
class GLSLShader : public Object {
  BRINDLE_OBJECT
 public:
  enum class Stage { Vertex, Fragment };
  GLSLShader(Stage stage, std::string source) : source(std::move(source)), stage_(stage) {}
  Stage stage() const { return stage_; }
  std::string source;

 private:
  Stage stage_;
};

using GLSLShaderPtr = std::shared_ptr<GLSLShader>;

}  // namespace brindle::display3D
