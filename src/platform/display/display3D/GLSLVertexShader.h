#pragma once

#include "platform/display/display3D/GLSLShader.h"

namespace brindle::display3D {

// The vertex stage of a GLSLProgram.
class GLSLVertexShader : public GLSLShader {
  BRINDLE_OBJECT
 public:
  explicit GLSLVertexShader(std::string source) : GLSLShader(Stage::Vertex, std::move(source)) {}
};

}  // namespace brindle::display3D
