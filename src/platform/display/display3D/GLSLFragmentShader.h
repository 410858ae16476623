#pragma once

#include "platform/display/display3D/GLSLShader.h"

namespace brindle::display3D {

// The fragment stage of a GLSLProgram.
class GLSLFragmentShader : public GLSLShader {
  BRINDLE_OBJECT
 public:
  explicit GLSLFragmentShader(std::string source) : GLSLShader(Stage::Fragment, std::move(source)) {}
};

}  // namespace brindle::display3D
